// A hang-up ends the door wherever it waits. Every place the door waits for
// a key or for a program is reached on a real door of a host system, then
// the session is ended one of four ways: SIGHUP, SIGTERM, the caller's
// socket closed, and the far end of a pty line closed (end of input on the
// door's serial device). Each time the door has to end within the bound with
// exit code 0, the caller's record written back (replaced, with only the
// banked fields changed), the node's activity file gone and the sysop's
// terminal as it was. The cells run side by side; the table of how long
// each end took is printed at the end.
// Run as: node test_hangup_everywhere.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { HostSystem, chatUp, onlyFieldsMoved, showsText, startDoor, until } from './host_dir.mjs';

const binary = process.argv[2];
// A bound on a loaded machine; a quiet one ends well within a second (the
// table shows the figures).
const END_BOUND_MS = Number(process.env.VEXO_HANGUP_BOUND_MS || 10000);
const CONCURRENCY = Math.max(2, Math.min(8, os.availableParallelism?.() ?? os.cpus().length));

const DOOR_ARGS = ['/B38400', '/P1', '/N1'];
const PAGE_ARGS = [...DOOR_ARGS, '/R'];
const CTRL_O = '\x0f';
const SHOWN_TEXT = 'A FILE THE SYSOP SHOWS';

const marker = (h, name) => path.join(h.root, name);
const markerMade = (h, name) => () => (fs.existsSync(marker(h, name)) ? true : `${name} not made yet`);

// What a state needs on disk before the door starts.
function prepareHost(h) {
  // Node 3's caller is on line, so a message to node 3 opens the editor.
  // The transfer: the caller's upload runs lrzsz's rz on the line.
  fs.writeFileSync(path.join(h.ra, 'ZDOWN.BAT'), [
    '#!/bin/sh',
    `: > ${marker(h, 'transfer.started')}`,
    'cd "$RA" || exit 1',
    'exec rz -b -y <&"$VEXOCHAT_LINK_FD" >&"$VEXOCHAT_LINK_FD" 2>/dev/null',
    '',
  ].join('\n'), { mode: 0o755 });
  // A program of the runner's: it waits for the caller.
  fs.writeFileSync(path.join(h.root, 'prog.sh'), [
    '#!/bin/sh',
    `: > ${marker(h, 'program.started')}`,
    'exec sleep 600',
    '',
  ].join('\n'), { mode: 0o755 });
  // The sysop's shell (ALT-J): an interactive shell, which takes no notice
  // of SIGTERM, as shells do.
  fs.writeFileSync(path.join(h.root, 'shell.sh'), [
    '#!/bin/sh',
    `: > ${marker(h, 'shell.started')}`,
    "PS1='SYSOP SHELL> ' exec bash --norc --noprofile -i",
    '',
  ].join('\n'), { mode: 0o755 });
  fs.writeFileSync(path.join(h.nodeDir(1), 'SHOWN.TXT'), `${SHOWN_TEXT}\r\n`, 'latin1');
}

const localShows = (text) => (run) => run.waitLocal(`the screen showing ${text}`, showsText(text));

async function chat(run) {
  await run.waitLocal('the chat', chatUp());
}

async function reasonBox(run) {
  await localShows('Type Here yar reason man ;-)')(run);
}

async function paging(run) {
  await reasonBox(run);
  run.caller.send('I would like a word\r');
  await localShows('Paging the skizzo')(run);
}

async function whosOnline(run) {
  await chat(run);
  run.caller.send(CTRL_O);
  await localShows('Send Message to node')(run);
}

// Each place the door waits: how to get there from the start. `h` is the
// host system, `run` the door.
const STATES = [
  { name: 'chat', reach: chat },
  { name: 'chat after a page', args: PAGE_ARGS, reach: async (run) => {
    await paging(run);
    run.pane.key('Enter');
    await chat(run);
  } },
  { name: 'page reason box', args: PAGE_ARGS, reach: reasonBox },
  { name: 'page', args: PAGE_ARGS, reach: paging },
  { name: "who's online", reach: whosOnline },
  { name: 'message editor', reach: async (run) => {
    await whosOnline(run);
    run.caller.send('3');
    await localShows('Write to (Marta Kowalski) at node (3)')(run);
  } },
  { name: 'message prompt', reach: async (run, h) => {
    await chat(run);
    fs.writeFileSync(path.join(h.ra, 'NODE1.RA'), '3\x08MESSAGE FROM Marta Kowalski AT NODE 3\r\n\r\nhello\r\n', 'latin1');
    await localShows('(C)ONTINUE (R)EPLY')(run);
  } },
  { name: 'uploader box (ALT-U)', reach: async (run) => {
    await chat(run);
    run.pane.key('M-u');
    await localShows('QOR-MENU Uploader')(run);
  } },
  { name: 'runner box (ALT-W)', reach: async (run) => {
    await chat(run);
    run.pane.key('M-w');
    await localShows('Sysop is going to show u something!')(run);
  } },
  { name: 'view file box', reach: async (run) => {
    await chat(run);
    run.pane.type('/VIEW ');
    await localShows('View File:')(run);
  } },
  { name: 'security box (ALT-S)', reach: async (run) => {
    await chat(run);
    run.pane.key('M-s');
    await localShows('NEW SECURITY')(run);
  } },
  { name: 'user editor (ALT-E)', reach: async (run) => {
    await chat(run);
    run.pane.key('M-e');
    await localShows('Edit user')(run);
  } },
  { name: "user editor's save question", reach: async (run) => {
    await chat(run);
    run.pane.key('M-e');
    await localShows('Edit user')(run);
    run.pane.key('Escape');
    await localShows('Save Y/N?')(run);
  } },
  { name: 'internal chatter (ALT-Z)', reach: async (run) => {
    await chat(run);
    run.pane.key('M-z');
    await localShows('INTERNAL CHATTER')(run);
  } },
  { name: 'a runner program', reach: async (run, h) => {
    await chat(run);
    run.pane.key('M-w');
    await localShows('Sysop is going to show u something!')(run);
    run.pane.type(path.join(h.root, 'prog.sh'));
    run.pane.key('Enter');
    await until('the program to start', markerMade(h, 'program.started'), undefined, () => run.describe());
  } },
  { name: 'sysop shell (ALT-J)', env: (h) => ({ COMSPEC: path.join(h.root, 'shell.sh') }), reach: async (run, h) => {
    await chat(run);
    run.pane.key('M-j');
    await until('the shell to start', markerMade(h, 'shell.started'), undefined, () => run.describe());
    await localShows('SYSOP SHELL>')(run);
  } },
  { name: 'a transfer (ALT-R)', reach: async (run, h) => {
    await chat(run);
    run.pane.key('M-r');
    await until('the transfer to start', markerMade(h, 'transfer.started'), undefined, () => run.describe());
    // rz asks the caller's side to send.
    await run.waitCaller("rz's first frame", (b) => (b.includes(Buffer.from('**\x18B01', 'latin1')) ? true : 'not yet'));
  } },
  { name: '"press a key" after a file shown', reach: async (run) => {
    await chat(run);
    run.pane.type('/VIEW ');
    await localShows('View File:')(run);
    run.pane.type('SHOWN.TXT');
    run.pane.key('Enter');
    await localShows(SHOWN_TEXT)(run);
  } },
];

// The ways a session ends, and the line each needs.
const ENDS = [
  { name: 'SIGHUP', link: 'tcp', end: (run) => process.kill(run.pid, 'SIGHUP') },
  { name: 'SIGTERM', link: 'tcp', end: (run) => process.kill(run.pid, 'SIGTERM') },
  { name: 'socket closed', link: 'tcp', end: (run) => run.caller.hangUp() },
  // The bridge that holds the pty's other end dies: at once, where its
  // own hang-up after the caller's would wait half a second first.
  { name: 'pty closed', link: 'serial', end: (run) => run.socat.kill('SIGKILL') },
];

const took = new Map();

after(() => {
  const width = Math.max(...STATES.map((s) => s.name.length));
  const lines = [`${'where the door waits'.padEnd(width)}  ${ENDS.map((e) => e.name.padStart(13)).join(' ')}`];
  for (const s of STATES) {
    lines.push(`${s.name.padEnd(width)}  ${ENDS.map((e) => {
      const ms = took.get(`${s.name}|${e.name}`);
      return (ms === undefined ? '-' : `${ms} ms`).padStart(13);
    }).join(' ')}`);
  }
  console.log(`time from the end to the door's exit:\n${lines.join('\n')}`);
});

describe('a hang-up ends the door in every place it waits', { concurrency: CONCURRENCY }, () => {
  for (const state of STATES) {
    for (const way of ENDS) {
      test(`${state.name} × ${way.name}`, { timeout: 180000 }, async () => {
        const h = HostSystem.create(binary, { nodes: [1] });
        let run;
        try {
          prepareHost(h);
          run = await startDoor({
            binary, cwd: h.nodeDir(1), ra: h.ra, link: way.link, args: state.args ?? DOOR_ARGS,
            env: state.env ? state.env(h) : {},
          });
          const original = fs.readFileSync(h.exitinfo(1));
          await state.reach(run, h);
          const recordBefore = fs.statSync(h.exitinfo(1)).ino;
          const endAt = Date.now();
          way.end(run);
          const rc = await run.waitExit(END_BOUND_MS + 20000);
          // The exit's time comes from a file's time stamp, which may be a few
          // milliseconds coarse.
          const ms = Math.max(0, Math.round(run.exitedAt - endAt));
          took.set(`${state.name}|${way.name}`, ms);
          assert.ok(ms <= END_BOUND_MS, `the door took ${ms} ms to end\n${run.describe()}`);
          assert.equal(rc, 0, `exit code ${rc}\n${run.describe()}`);
          assert.notEqual(fs.statSync(h.exitinfo(1)).ino, recordBefore, 'the caller record was not written back');
          const moved = onlyFieldsMoved(original, fs.readFileSync(h.exitinfo(1)));
          assert.equal(moved, true, moved);
          assert.ok(!fs.existsSync(h.activityFile(1)), 'the activity file was left behind');
          const restored = run.terminalRestored();
          assert.equal(restored, true, restored);
        } finally {
          if (run) {
            const r = await run.stop();
            assert.equal(r, true, r);
          }
          h.remove();
        }
      });
    }
  }
});
