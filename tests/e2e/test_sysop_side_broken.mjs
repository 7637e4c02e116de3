// Nothing on the sysop's side leaves the caller with a blank screen: a
// console socket that cannot be made, an event log that cannot be written,
// a settings file that cannot be read or is junk, a state directory that is
// missing or no directory. One row each: the door, started by a host with a
// DOOR32.SYS and the caller on a connection it opens (a pty nobody sees is
// not there: the door has no terminal), gives the caller the chat, ends on
// the caller's ESC with exit code 0, and says what was wrong where the
// sysop looks: the event log when there is one, and standard error (here
// the host's log file).
// Run as: node test_sysop_side_broken.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { Caller, DEFAULT_DEADLINE_MS, END_DEADLINE_MS, titleBarDrawn } from './chat_harness.mjs';

const binary = fs.realpathSync(process.argv[2]);

const DOOR32 = ['2', '-1', '115200', 'Test Host', '7', 'Jan Jansen', 'jj', '30', '546', '1', '1'].join('\n') + '\n';

// Each row: what it breaks (in the scratch directory `d`), and where the
// sysop finds the message: `log` (a file the row names, else the settings'
// log) and `stderr`, each a pattern.
const ROWS = [
  {
    name: 'the console socket directory is writable by anybody',
    setup: (d) => {
      fs.mkdirSync(d.run);
      fs.chmodSync(d.run, 0o777);
    },
    log: /QOR-DOOR : {2}no local console: the console socket's directory .* is writable by others and not sticky/,
    stderr: /no local console: .*writable by others and not sticky.*the door goes on without one/,
  },
  {
    name: 'the console socket directory is missing',
    setup: (d) => {
      d.env.XDG_RUNTIME_DIR = path.join(d.root, 'no-such-dir');
    },
    log: /QOR-DOOR : {2}no local console: the console socket's directory .*no-such-dir: No such file or directory/,
    stderr: /no local console: .*no-such-dir/,
  },
  {
    name: 'a plain file where the console socket goes',
    setup: (d) => {
      fs.writeFileSync(path.join(d.run, 'vexochat-node1.sock'), 'mine');
    },
    log: /QOR-DOOR : {2}no local console: .*vexochat-node1\.sock exists and is not a socket/,
    stderr: /exists and is not a socket/,
    after: (d) => assert.equal(fs.readFileSync(path.join(d.run, 'vexochat-node1.sock'), 'utf8'), 'mine'),
  },
  {
    name: 'the event log cannot be made (its directory is missing)',
    setup: (d) => {
      d.settings = `log_file = ${path.join(d.root, 'gone', 'vexochat.log')}\nsystem_path = ${d.root}\n`;
    },
    log: null,
    stderr: /the event log .*gone\/vexochat\.log cannot be made \(No such file or directory\): the door runs without it/,
  },
  {
    name: 'the settings file cannot be read (a directory stands there)',
    setup: (d) => {
      fs.rmSync(d.ini);
      fs.mkdirSync(d.ini);
    },
    logFile: (d) => path.join(d.state, 'vexochat', 'vexochat.log'),
    log: /QOR-DOOR : {2}.*vexochat\.ini cannot be read \(not a file\): the defaults stand/,
    stderr: null,
  },
  {
    name: 'the settings file is junk',
    setup: (d) => {
      const junk = Buffer.alloc(3000);
      for (let i = 0; i < junk.length; i++) junk[i] = (i * 37 + 11) % 256;
      fs.writeFileSync(d.ini, Buffer.concat([Buffer.from(`log_file = ${d.log}\n`), junk, Buffer.from('\ninactivity_timeout = lots\n')]));
    },
    log: /QOR-DOOR : {2}.*vexochat\.ini line \d+: inactivity_timeout is not a number from 0 to 65535/,
    stderr: null,
  },
  {
    name: "the node files' directory is missing",
    setup: (d) => {
      d.settings = `log_file = ${d.log}\nsystem_path = ${path.join(d.root, 'no-nodes')}\n`;
    },
    log: /QOR-DOOR : {2}the node files' directory .*no-nodes is missing or not writable/,
    stderr: /the node files' directory .*no-nodes is missing or not writable/,
  },
  {
    name: 'the state directory cannot be made (XDG_STATE_HOME is a file): the next one is used',
    setup: (d) => {
      fs.rmSync(d.ini);
      fs.writeFileSync(path.join(d.root, 'not-a-dir'), '');
      d.env.XDG_STATE_HOME = path.join(d.root, 'not-a-dir');
      d.env.HOME = path.join(d.root, 'home');
      fs.mkdirSync(d.env.HOME);
    },
    logFile: (d) => path.join(d.root, 'home', '.local', 'state', 'vexochat', 'vexochat.log'),
    log: /QOR-DOOR : {2}state directory passed over: .*not-a-dir\/vexochat: Not a directory/,
    stderr: null,
  },
];

async function until(what, fn, describe, deadlineMs = DEFAULT_DEADLINE_MS) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const r = await fn();
    if (r === true) return;
    if (Date.now() > end) throw new Error(`${what}: not within ${deadlineMs} ms (${r})\n${await describe()}`);
    await delay(25);
  }
}

for (const row of ROWS) {
  test(row.name, { timeout: 120000 }, async () => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-sysop-side-'));
    const d = {
      root,
      bin: path.join(root, 'bin'),
      work: path.join(root, 'node1'),
      run: path.join(root, 'run'),
      state: path.join(root, 'state'),
      log: path.join(root, 'vexochat.log'),
      env: {},
    };
    d.ini = path.join(d.bin, 'vexochat.ini');
    d.settings = `log_file = ${d.log}\nsystem_path = ${root}\n`;
    for (const dir of [d.bin, d.work, d.state]) fs.mkdirSync(dir);
    if (row.name !== 'the console socket directory is writable by anybody') fs.mkdirSync(d.run, { mode: 0o700 });
    const door = path.join(d.bin, 'vexochat');
    fs.copyFileSync(binary, door);
    fs.chmodSync(door, 0o755);
    fs.writeFileSync(path.join(d.bin, 'Macro.lst'), 'ZQXUNTYPED\r\nnever typed by a test\r\n', 'binary');
    fs.writeFileSync(path.join(d.work, 'door32.sys'), DOOR32, 'latin1');
    fs.writeFileSync(d.ini, d.settings);
    const settingsBefore = d.settings;
    row.setup(d);
    if (d.settings !== settingsBefore && fs.existsSync(d.ini) && fs.statSync(d.ini).isFile()) fs.writeFileSync(d.ini, d.settings);

    const caller = new Caller();
    await caller.listen();
    const env = { PATH: process.env.PATH, TERM: 'xterm', XDG_RUNTIME_DIR: d.run, XDG_STATE_HOME: d.state, HOME: root, ...d.env };
    env.VEXOCHAT_LINK = `tcp:127.0.0.1:${caller.port}`;
    const stderrFile = path.join(root, 'door.stderr');
    const errFd = fs.openSync(stderrFile, 'w');
    // A session of its own: no terminal for the door.
    const child = spawn(door, [`/D${d.work}`], { cwd: d.work, env, stdio: ['ignore', 'ignore', errFd], detached: true });
    fs.closeSync(errFd);
    let exitCode = null;
    child.on('exit', (code, signal) => { exitCode = code ?? signal; });
    const logFile = row.logFile ? row.logFile(d) : d.log;
    const read = (f) => (fs.existsSync(f) && fs.statSync(f).isFile() ? fs.readFileSync(f, 'latin1') : '');
    const describe = async () => {
      let screen = '';
      try { screen = (await caller.screen()).dump("caller's screen"); } catch (e) { screen = e.message; }
      return `row: ${row.name}\n${screen}\nexit: ${exitCode}\nstderr: ${read(stderrFile)}\nlog (${logFile}): ${read(logFile)}`;
    };
    try {
      await until('the caller to be reached', () => (caller.sock ? true : 'no connection'), describe);
      await until("the chat on the caller's screen", async () => titleBarDrawn()(await caller.screen()), describe);
      caller.send('\x1b');
      await until('the door to end after ESC', () => (exitCode !== null ? true : 'running'), describe, END_DEADLINE_MS);
      assert.equal(exitCode, 0, await describe());
      if (row.log) assert.match(read(logFile), row.log, await describe());
      if (row.log) assert.match(read(logFile), /VexoChat Started!\r\n/, await describe());
      if (row.stderr) assert.match(read(stderrFile), row.stderr, await describe());
      if (row.after) row.after(d);
    } finally {
      if (exitCode === null) child.kill('SIGKILL');
      caller.stop();
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
}
