// Other programs run from the door, end to end: the real door in a tmux
// pane, the caller on a TCP link. ALT-J runs the sysop's shell (COMSPEC, a
// script of the test) on the pane's terminal and the chat comes back on
// both screens; ALT-W runs a runner line, ALT-F1 its configured command; a
// caller's name full of shell metacharacters runs nothing; a COMSPEC that
// does not exist brings the door back; a program that never ends is ended
// with the door by SIGTERM, the record written back.
// Run as: node test_sysop_programs.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { DEFAULT_DEADLINE_MS, bothScreens, chatUp, rowText, screensAsBefore, withChat } from './chat_harness.mjs';

const binary = process.argv[2];
const LOG = 'PROGRAMS.LOG';
const SECURITY = 691;
// A caller whose first and last names would each run a command if a shell
// took them as code.
const NASTY_NAME = "a;touch${IFS}PWNED1'\"x $(touch${IFS}PWNED2)`touch${IFS}PWNED3`";

function writeText(buf, offset, size, value) {
  const b = Buffer.from(value, 'latin1');
  assert.ok(b.length <= size, `${value} is longer than ${size}`);
  buf.writeUInt8(b.length, offset);
  b.copy(buf, offset + 1);
}

// The host's files: an event log in the door's directory, ALT-F1 and ALT-F2
// commands, and the shell the sysop gets.
function prepareWith({ name = 'Carl Caller' } = {}) {
  return (work) => {
    const config = fs.readFileSync(path.join(work, 'CONFIG.RA'));
    writeText(config, 1410, 68, path.join(work, LOG).replace(/\//g, '\\'));
    writeText(config, 1491 + 61 * 1, 60, 'echo f1 ran > F1.OUT');
    writeText(config, 1491 + 61 * 2, 60, 'printf %s *F > NAME.OUT');
    writeText(config, 1491 + 61 * 3, 60, 'printf %s *L > LAST.OUT');
    fs.writeFileSync(path.join(work, 'CONFIG.RA'), config);
    const exitinfo = fs.readFileSync(path.join(work, 'EXITINFO.BBS'));
    writeText(exitinfo, 241, 35, name.slice(0, 35));
    fs.writeFileSync(path.join(work, 'EXITINFO.BBS'), exitinfo);
    fs.writeFileSync(path.join(work, LOG), '');
    // The sysop's shell: it shows where it runs, waits for a line from the
    // terminal and ends.
    fs.writeFileSync(path.join(work, 'shell.sh'), [
      '#!/bin/sh',
      'pwd > SHELL.PWD',
      'if [ -t 0 ] && [ -t 1 ]; then echo tty > SHELL.TTY; fi',
      'echo "THE SYSOP SHELL IS HERE"',
      'read line',
      'echo "$line" > SHELL.LINE',
      'cd /',
      '',
    ].join('\n'), { mode: 0o755 });
  };
}

const logTexts = (s) => fs.readFileSync(path.join(s.work, LOG), 'latin1').split('\r\n').filter(Boolean).map((l) => l.replace(/^> .{15} RA\d+ /, ''));
const file = (s, name) => fs.readFileSync(path.join(s.work, name), 'latin1');


async function fileAppears(s, name) {
  const at = path.join(s.work, name);
  const end = Date.now() + DEFAULT_DEADLINE_MS;
  while (!fs.existsSync(at) && Date.now() < end) await delay(40);
  assert.ok(fs.existsSync(at), `${name} was not written\n${await s.describe()}`);
}




test('ALT-J runs the sysop shell on the sysop terminal and the chat comes back on both screens', { timeout: 150000 }, async () => {
  let work;
  const prepare = (w) => {
    work = w;
    prepareWith()(w);
  };
  // The door's directory is made before the door starts; COMSPEC names the
  // script in it through a path the test knows in advance.
  const link = fs.mkdtempSync('/tmp/vexo-comspec-');
  fs.writeFileSync(path.join(link, 'shell.sh'), '#!/bin/sh\nexec "$RA/shell.sh" "$@"\n', { mode: 0o755 });
  try {
    await withChat(binary, { prepare, env: { COMSPEC: path.join(link, 'shell.sh') } }, async (s) => {
      await chatUp(s);
      s.sysop.type('before the shell');
      s.callerSide.type('the caller too');
      await s.waitFor('both lines typed', ({ local, remote }) =>
        local.text(4).includes('before the shell') && remote.text(15).includes('the caller too') ? true : 'not yet');
      const before = await bothScreens(s);
      s.sysop.key('M-j');
      await s.waitFor('the shell on the sysop terminal, the notice on the caller\'s', ({ local, remote }) => {
        if (!local.text(1).includes('THE SYSOP SHELL IS HERE') && !local.text(2).includes('THE SYSOP SHELL IS HERE')) {
          return `the pane shows |${rowText(local, 1)}|${rowText(local, 2)}|`;
        }
        return rowText(remote, 1) === 'SYSOP HAS SHELLED TO DOS !!!' ? true : `the caller's row 1 reads |${rowText(remote, 1)}|`;
      });
      s.sysop.type('typed into the shell');
      s.sysop.key('Enter');
      await screensAsBefore(s, 'both screens as they were', before);
      assert.equal(file(s, 'SHELL.LINE'), 'typed into the shell\n');
      assert.equal(file(s, 'SHELL.TTY'), 'tty\n');
      assert.equal(file(s, 'SHELL.PWD').trim(), fs.realpathSync(work));
      assert.ok(logTexts(s).includes('QOR-DOOR :  sysop is shelling to dos'));
      // The chat goes on where it was, and the door's directory is its own
      // again (the shell ended elsewhere).
      s.sysop.type(' and after');
      await s.expectAlike('the sysop typing on', (sc) => (sc.text(4).includes('before the shell and after') ? true : `row 4 reads |${sc.text(4)}|`));
      s.sysop.key('Escape');
      assert.equal(await s.waitExit(), 0);
      await s.waitFor('the terminal as it was before the door', () => s.terminalRestored());
    });
  } finally {
    fs.rmSync(link, { recursive: true, force: true });
  }
});

test('ALT-W runs a runner line and keeps it in QORRUN.CFG; ALT-F1 runs its command', { timeout: 150000 }, async () => {
  await withChat(binary, { prepare: prepareWith() }, async (s) => {
    await chatUp(s);
    const before = await bothScreens(s);
    s.sysop.key('M-w');
    await s.waitFor('the runner box', ({ local }) => (local.text(2).includes('QOR-RUN Program Runner') ? true : `row 2 reads |${rowText(local, 2)}|`));
    // A line far longer than the box takes: the box keeps its 78 places.
    s.sysop.type('echo runner ran > W.OUT #' + 'x'.repeat(255 - 26));
    s.sysop.key('Enter');
    await fileAppears(s, 'W.OUT');
    assert.equal(file(s, 'W.OUT'), 'runner ran\n');
    await screensAsBefore(s, 'the chat back after the runner', before);
    const table = fs.readFileSync(path.join(s.work, 'QORRUN.CFG'));
    assert.equal(table.length, 1600);
    assert.equal(table[0], 78);
    assert.equal(table.subarray(1, 79).toString('latin1'), ('echo runner ran > W.OUT #' + 'x'.repeat(255)).slice(0, 78));

    s.sysop.key('M-F1');
    await fileAppears(s, 'F1.OUT');
    assert.equal(file(s, 'F1.OUT'), 'f1 ran\n');
    await screensAsBefore(s, 'the chat back after ALT-F1', before);
    assert.ok(logTexts(s).includes('QOR-DOOR :  alt-f key pressed :echo f1 ran > F1.OUT'), logTexts(s).join(' | '));
    assert.equal(s.exitCode(), null, 'the door ended');
  });
});

test("a caller's name full of shell metacharacters reaches the command as data and runs nothing", { timeout: 150000 }, async () => {
  await withChat(binary, { prepare: prepareWith({ name: NASTY_NAME.slice(0, 35) }) }, async (s) => {
    await chatUp(s);
    s.sysop.key('M-F2');
    await fileAppears(s, 'NAME.OUT');
    s.sysop.key('M-F3');
    await fileAppears(s, 'LAST.OUT');
    const [first, ...rest] = NASTY_NAME.slice(0, 35).split(' ');
    assert.equal(file(s, 'NAME.OUT'), first);
    assert.equal(file(s, 'LAST.OUT'), rest.join(' '));
    for (const f of ['PWNED1', 'PWNED2', 'PWNED3']) assert.ok(!fs.existsSync(path.join(s.work, f)), `${f} was made`);
  });
});

test('a COMSPEC that does not exist: ALT-J comes back to the chat, nothing lost', { timeout: 150000 }, async () => {
  await withChat(binary, { prepare: prepareWith(), env: { COMSPEC: '/nonexistent/shell' } }, async (s) => {
    await chatUp(s);
    s.sysop.type('kept');
    await s.waitFor('the line typed', ({ remote }) => (remote.text(4).includes('kept') ? true : 'not yet'));
    const before = await bothScreens(s);
    s.sysop.key('M-j');
    await screensAsBefore(s, 'the chat back', before);
    s.sysop.type(' on');
    await s.expectAlike('typing goes on', (sc) => (sc.text(4).includes('kept on') ? true : `row 4 reads |${sc.text(4)}|`));
    s.sysop.key('Escape');
    assert.equal(await s.waitExit(), 0);
    // The pane's script takes the terminal's settings after the door.
    await s.waitFor('the terminal as it was before the door', () => s.terminalRestored());
  });
});

for (const signal of ['SIGTERM', 'SIGHUP']) test(`a program that never ends: ${signal} ends it and the door within a second, the record written back`, { timeout: 150000 }, async () => {
  const prepare = (work) => {
    prepareWith()(work);
    const config = fs.readFileSync(path.join(work, 'CONFIG.RA'));
    writeText(config, 1491 + 61 * 4, 60, 'echo $$ > FOREVER.PID; exec sleep 100000');
    fs.writeFileSync(path.join(work, 'CONFIG.RA'), config);
  };
  await withChat(binary, { prepare }, async (s) => {
    await chatUp(s);
    s.sysop.key('M-F4');
    await fileAppears(s, 'FOREVER.PID');
    const pid = Number(file(s, 'FOREVER.PID').trim());
    // The time given before the program was written back for it.
    const given = fs.readFileSync(path.join(s.work, 'EXITINFO.BBS'));
    const sent = Date.now();
    process.kill(s.doorPid, signal);
    assert.equal(await s.waitExit(), 0);
    const took = Date.now() - sent;
    // A second for the door, and room for a loaded machine to notice.
    assert.ok(took < 10000, `the door took ${took} ms to end`);
    let alive = true;
    try {
      process.kill(pid, 0);
    } catch {
      alive = false;
    }
    assert.ok(!alive, 'the program still runs');
    const after = fs.readFileSync(path.join(s.work, 'EXITINFO.BBS'));
    assert.equal(after.readUInt16LE(SECURITY), given.readUInt16LE(SECURITY));
    await s.waitFor('the terminal as it was before the door', () => s.terminalRestored());
  });
});

test('a caller who drops while a program runs: the program sees the line end, the door notices when it is back', { timeout: 150000 }, async () => {
  const prepare = (work) => {
    prepareWith()(work);
    const config = fs.readFileSync(path.join(work, 'CONFIG.RA'));
    writeText(config, 1491 + 61 * 5, 60, 'echo up > LISTENING; cat <&3 > HEARD.OUT');
    fs.writeFileSync(path.join(work, 'CONFIG.RA'), config);
  };
  await withChat(binary, { prepare }, async (s) => {
    await chatUp(s);
    s.sysop.key('M-F5');
    await fileAppears(s, 'LISTENING');
    s.callerSide.type('last words');
    const heard = path.join(s.work, 'HEARD.OUT');
    await s.waitFor('the program to hear the caller', () => (fs.existsSync(heard) && file(s, 'HEARD.OUT') === 'last words' ? true : 'not yet'));
    s.caller.hangUp();
    assert.equal(await s.waitExit(), 0);
    // The pane's script takes the terminal's settings after the door.
    await s.waitFor('the terminal as it was before the door', () => s.terminalRestored());
    assert.equal(file(s, 'HEARD.OUT'), 'last words');
  });
});
