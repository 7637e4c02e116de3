// Whatever stands at a file the door opens, the door ends only where its
// failure table says so. At every file a door opens (at its start, or when
// a screen needs it), four things are planted in turn: a symbolic link to a
// file, a link to nothing, a link to a directory, and a short file of junk.
// The door must then do what the table below says: run its chat (and the
// screen that opens the file) and end with exit code 0 when the sysop
// leaves, or give its fatal message and exit code 1 (a start that failed)
// where the caller record or the configuration cannot be read, or end with its run-time error where
// the macros cannot be read; nothing else ends it. What a link names is never written, made or emptied,
// except the event log, which a sysop may keep elsewhere through a link.
// Run as: node test_planted_files.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import { HostSystem, chatUp, showsText, startDoor, until } from './host_dir.mjs';

const binary = process.argv[2];
const CONCURRENCY = Math.max(2, Math.min(8, os.availableParallelism?.() ?? os.cpus().length));
const DOOR_ARGS = ['/B38400', '/P1', '/N1'];
const CTRL_O = '\x0f';
const JUNK = Buffer.from('\x01\xfe junk\x1a', 'latin1');
const NO_EXITINFO = '■ Error EXITINFO.BBS not found, ARE U STUPID ?!';
const NO_CONFIG = '■ QOR-DOOR : Error CONFIG.RA not found halting!';

const KINDS = ['link to a file', 'link to nothing', 'link to a directory', 'junk file'];

// Node 3's caller is on line (the sample's USERON.BBS), so node 1 can
// write to it.
async function whosOnline(run) {
  run.caller.send(CTRL_O);
  await run.waitLocal("who's online", showsText('Send Message to node'));
}

async function leaveWhosOnline(run) {
  run.pane.key('Escape');
  await run.waitLocal('the chat again', chatUp());
}

// Every file the door opens. `at(h)`: where it is; `args`: the door's
// command line when it is not the plain chat; `use(run, h, kind)`: what
// makes the door open it once the chat is up (nothing: it is read at the
// start); `fatal(kind)`: the fatal message the door gives instead of
// running, if any.
const FILES = [
  { name: 'EXITINFO.BBS', at: (h) => h.exitinfo(1), fatal: (k) => (k === 'link to a file' ? null : NO_EXITINFO) },
  { name: 'CONFIG.RA', at: (h) => h.config(), fatal: (k) => (k === 'link to a file' ? null : NO_CONFIG) },
  { name: 'LIMITS.RA', at: (h) => path.join(h.ra, 'LIMITS.RA') },
  { name: 'USERON.BBS', at: (h) => path.join(h.ra, 'USERON.BBS') },
  { name: 'QORRUN.CFG', at: (h) => path.join(h.ra, 'QORRUN.CFG') },
  ...['files.RA', 'files.rdx', 'FGROUPS.RA', 'FGROUP.RDX', 'MESSAGES.RA', 'MESSAGES.RDX', 'MGROUPS.RA', 'MGROUPS.RDX']
    .map((name) => ({ name, at: (h) => path.join(h.ra, name) })),
  { name: 'the event log', at: (h) => h.log, writesThrough: true },
  { name: 'VC-CHAT.ANS', at: (h) => path.join(h.ra, 'VC-CHAT.ANS') },
  { name: 'VC-WCHAT.ANS', at: (h) => path.join(h.ra, 'VC-WCHAT.ANS'), args: [...DOOR_ARGS, '/R'] },
  // The macros are the chat's own: without them the failure table ends the
  // program with the run-time error, 2 (not found) where the link names
  // nothing, 5 (access denied, as DOS opens no directory) for a directory.
  { name: 'Macro.lst', inProgramDir: true, fatal: (k) => ({ 'link to nothing': { rc: 2, text: 'Runtime error 2' }, 'link to a directory': { rc: 5, text: 'Runtime error 5' } })[k] ?? null },
  { name: 'USERDOES.1, the own activity file', at: (h) => h.activityFile(1), use: async (run) => {
    await whosOnline(run);
    await leaveWhosOnline(run);
  } },
  { name: "USERDOES.3, another node's activity file", at: (h) => h.activityFile(3), use: async (run) => {
    await whosOnline(run);
    await leaveWhosOnline(run);
  } },
  { name: "NODE3.RA, another node's message file", at: (h) => path.join(h.ra, 'NODE3.RA'), use: async (run, h, kind) => {
    await whosOnline(run);
    run.caller.send('3');
    await run.waitLocal('the editor', showsText('Write to (Marta Kowalski) at node (3)'));
    run.caller.send('hello/s');
    if (kind === 'junk file') {
      await until('the message added to the junk', () => (fs.readFileSync(path.join(h.ra, 'NODE3.RA')).includes('hello') ? true : 'not yet'));
    } else {
      await run.waitLocal('the sender told', showsText('MESSAGE NOT DELIVERED TO NODE 3 !'));
      await until('the log line', () => (h.logText().includes('message to node 3 not delivered') ? true : 'not yet'));
    }
    await run.waitLocal("who's online again", showsText('Send Message to node'));
    await leaveWhosOnline(run);
  } },
  // Planted once the chat is up, so that the first look finds it there.
  { name: 'NODE1.RA, the own message file', at: (h) => path.join(h.ra, 'NODE1.RA'), later: true, use: async (run, h, kind) => {
    if (kind === 'junk file') {
      // Junk is a message like any other text: shown, then taken away.
      await run.waitLocal('the junk shown', showsText('Online message recieved'));
      run.caller.send('C');
    }
    // Links are no messages: taken away unread.
    await until('the file taken away', () => (fs.existsSync(path.join(h.ra, 'NODE1.RA')) || isLink(path.join(h.ra, 'NODE1.RA')) ? 'still there' : true));
    await run.waitLocal('the chat again', chatUp());
  } },
  { name: 'a file shown with /VIEW', at: (h) => path.join(h.nodeDir(1), 'SHOWN.TXT'), use: async (run) => {
    run.pane.type('/VIEW ');
    await run.waitLocal('the file box', showsText('View File:'));
    run.pane.type('SHOWN.TXT');
    run.pane.key('Enter');
    // Shown or not, the door waits for a key, then the chat is back.
    await until('the file screen', () => (chatUp()(run.local()) === true ? 'the chat still shows' : true));
    run.pane.key('Enter');
    await run.waitLocal('the chat again', chatUp());
  } },
];

function isLink(p) {
  try {
    return fs.lstatSync(p).isSymbolicLink();
  } catch {
    return false;
  }
}

// What stands at `p` before the door starts, and the targets to check after.
function plant(h, p, kind) {
  const real = fs.existsSync(p) ? fs.readFileSync(p) : Buffer.from('a plain text\r\n', 'latin1');
  const target = path.join(h.root, 'TARGET');
  const nothing = path.join(h.root, 'NOTHING');
  const dir = path.join(h.root, 'TARGETDIR');
  fs.writeFileSync(target, real);
  fs.mkdirSync(dir);
  fs.rmSync(p, { force: true });
  if (kind === 'link to a file') fs.symlinkSync(target, p);
  if (kind === 'link to nothing') fs.symlinkSync(nothing, p);
  if (kind === 'link to a directory') fs.symlinkSync(dir, p);
  if (kind === 'junk file') fs.writeFileSync(p, JUNK);
  return { target, real, nothing, dir };
}

describe('a planted file never ends a session that the failure table does not end', { concurrency: CONCURRENCY }, () => {
  for (const file of FILES) {
    for (const kind of KINDS) {
      test(`${file.name} × ${kind}`, { timeout: 180000 }, async () => {
        const h = HostSystem.create(binary, { nodes: [1] });
        let run;
        try {
          let planted = null;
          if (!file.inProgramDir && !file.later) planted = plant(h, file.at(h), kind);
          run = await startDoor({
            binary, cwd: h.nodeDir(1), ra: h.ra, args: file.args ?? DOOR_ARGS,
            programDir: file.inProgramDir ? (dir) => {
              planted = plant(h, path.join(dir, 'Macro.lst'), kind);
            } : undefined,
          });
          const fatal = file.fatal ? file.fatal(kind) : null;
          if (fatal) {
            const { rc: want, text } = typeof fatal === 'string' ? { rc: 1, text: fatal } : fatal;
            const rc = await run.waitExit();
            assert.equal(rc, want, `exit code ${rc}\n${run.describe()}`);
            assert.equal(showsText(text)(run.local()), true, run.describe());
          } else {
            if (file.args) {
              await run.waitLocal('the page', showsText('Type Here yar reason man ;-)'));
              run.caller.send('a word please\r');
              await run.waitLocal('the paging', showsText('Paging the skizzo'));
              run.pane.key('Enter');
            }
            await run.waitLocal('the chat', chatUp());
            if (file.later) planted = plant(h, file.at(h), kind);
            if (file.use) await file.use(run, h, kind);
            run.pane.key('Escape');
            const rc = await run.waitExit();
            assert.equal(rc, 0, `exit code ${rc}\n${run.describe()}`);
            // The session's own end, in the log (the log itself aside).
            if (!file.writesThrough) assert.ok(h.logText().includes('VexoChat Down ;-('), `the log does not show the end:\n${h.logText()}`);
          }
          // What a link names is left as it was.
          if (!file.writesThrough) assert.ok(fs.readFileSync(planted.target).equals(planted.real), 'the file a link names was changed');
          assert.ok(!fs.existsSync(planted.nothing), 'a file was made where a dangling link points');
          assert.deepEqual(fs.readdirSync(planted.dir), [], 'something was made in the directory a link names');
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
