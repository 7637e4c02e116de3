// The door under a host of the test's own (door_host.py), one row per way a
// Linux host hands the caller over: the drop file written as that host
// writes it, VEXOCHAT_LINK unset unless the host's documentation needs it,
// the door without a local console, the bytes changed on the way as that host
// changes them (LF made CR LF towards the caller; WWIV's STDIO also drops
// each IAC with two bytes after it and CTRL-C from the caller's). A caller
// on the other side sees the chat, types two lines, and the session ends
// the row's way: the caller's ESC, the
// watchdog, the host's SIGHUP or SIGTERM, the host closing the pty, the
// caller hanging up. Checked: the caller's screen, that nothing but the
// chat reached the caller's line, the pty's modes given back, the exit code,
// how soon the door ended after the cause, the log and hangup.now.
// Run as: node test_host_handoff.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { CALLER, Caller, DEFAULT_DEADLINE_MS, END_DEADLINE_MS, HERE, escapeBytes, textAt, titleBarDrawn } from './chat_harness.mjs';

const binary = process.argv[2];
const HOST = path.join(HERE, 'door_host.py');

// How soon the door must be gone after what ends it: within a second on an
// idle machine; the bound leaves room for a loaded one.
const END_BOUND_MS = 10000;  // a bound on a hang on a loaded machine; the door ends in about half a second

// The door asks the caller's terminal its character set before the first
// screen and logs the answer.
const CHARSET = "QOR-DOOR :  caller's terminal: code page 437";
const STARTED = [CHARSET, 'VexoChat Started!', 'VexoChat: Sysop Initiated Chat', 'Chat Started!'];
const DOWN = 'VexoChat Down ;-(';
const LOST = 'QOR-DOOR :  user lost carrier';
const ENDED = 'QOR-DOOR :  ended by the host';
const INACTIVITY = 'QOR-DOOR :  user inactivety whatchdoc';
const HANG_UP = 'QOR-DOOR :  hanging up now';
const TIME_USED = /^QOR-DOOR : {2}Time used \d+ min, \d+ min left$/;

// DOOR32.SYS as Linux hosts write it: LF line ends.
function door32({ comm = 2, handle = -1, bbs = 'Test Host', node = 1 } = {}) {
  return [comm, handle, 115200, bbs, 7, 'Jan Jansen', 'jj', 30, 546, 1, node].join('\n') + '\n';
}

// DOOR.SYS, 52 lines, CR LF.
function doorSys() {
  const l = Array(52).fill('');
  Object.assign(l, { 0: 'COM1:', 1: '38400', 2: '8', 3: '1', 4: '38400', 9: 'Marta Kowalski', 10: 'Krakow', 14: '30', 17: '3600', 18: '60', 19: 'GR', 20: '25', 34: 'The Sysop' });
  return l.join('\r\n') + '\r\n';
}

// One row per host style and ending.
const ROWS = [
  {
    name: 'ENiGMA½ io: stdio: a cooked pty with echo on, DOOR32.SYS handle -1, every LF made CR LF; the caller ends with ESC',
    mode: 'pty',
    drop: ['door32.sys', door32()],
    rewrites: ['lf-crlf'],
    enter: '\r\0',
    end: 'escape',
  },
  {
    name: "WWIV STDIO: a cooked pty, LF made CR LF, IAC and two bytes and CTRL-C dropped from the caller's; CR NUL and the next line in one packet",
    mode: 'pty',
    drop: ['door32.sys', door32({ comm: 0 })],
    env: { VEXOCHAT_LINK: 'stdio' },
    rewrites: ['lf-crlf', 'wwiv-input'],
    // The caller's CTRL-C and a telnet command never reach the door.
    enter: '\x03\xff\xfb\x18\r\0',
    end: 'escape',
  },
  {
    name: 'Synchronet Standard: the watchdog hangs up the pty by DTR alone and leaves hangup.now in the node directory',
    mode: 'pty',
    drop: ['DOOR32.SYS', door32({ bbs: 'Synchronet BBS for Linux' })],
    sbbsnode: true,
    settings: 'inactivity_timeout = 2\n',
    end: 'watchdog',
  },
  { name: 'a DOOR.SYS host on a pty: SIGHUP ends the door', mode: 'pty', drop: ['DOOR.SYS', doorSys()], end: 'sighup' },
  { name: 'a pty: SIGTERM ends the door', mode: 'pty', drop: ['door32.sys', door32()], end: 'sigterm' },
  { name: 'a pty: the host lets the pty go (EIO and SIGHUP)', mode: 'pty', drop: ['door32.sys', door32()], end: 'close' },
  { name: 'Synchronet Socket: the socket in DOOR32.SYS line 2, raw; the caller hangs up', mode: 'fd3', drop: ['door32.sys', door32({ handle: 3 })], end: 'hangup' },
  {
    name: "WWIV: comm type 0 and the caller's raw telnet socket named by VEXOCHAT_LINK=fd:3,telnet; the caller ends with ESC",
    mode: 'fd3',
    drop: ['door32.sys', door32({ comm: 0, handle: 3 })],
    env: { VEXOCHAT_LINK: 'fd:3,telnet' },
    telnet: true,
    end: 'escape',
  },
  { name: 'Mystic: handle 1, a socket on standard input and output; end of input ends the door', mode: 'stdio', drop: ['door32.sys', door32({ handle: 1 })], end: 'hangup' },
  {
    name: "VEXOCHAT_CONSOLE=tty on the caller's own pty is refused: no console, the sysop told on standard error",
    mode: 'pty',
    drop: ['door32.sys', door32()],
    env: { VEXOCHAT_CONSOLE: 'tty' },
    stderrHas: 'VEXOCHAT_CONSOLE=tty refused',
    // The event log hears it too, once the settings have named it.
    logs: [/^QOR-DOOR : {2}VEXOCHAT_CONSOLE=tty refused: /, ...STARTED, DOWN],
    end: 'escape',
  },
  {
    // Without a console the sysop learns of a fatal message from standard
    // error (here the host's log file) and the event log, which the
    // settings name: they are read before the caller is looked for.
    name: 'a DOOR32.SYS with no caller on a pty: exit code 1, the message and the file reach standard error and the log, nothing the caller\'s line',
    mode: 'pty',
    drop: ['door32.sys', door32().replace('Jan Jansen', '').replace('\njj\n', '\n\n')],
    fatal: true,
    exitCode: 1,
    stderrHas: '■ Error DOOR32.SYS holds no caller',
    end: 'fatal',
  },
  {
    // With the event log known, a run-time error goes there.
    name: 'no Macro.lst: the run-time error reaches the event log and standard error',
    mode: 'pty',
    drop: ['door32.sys', door32()],
    noMacros: true,
    fatal: true,
    exitCode: 2,
    stderrHas: 'Runtime error 2',
    end: 'runtime',
  },
  {
    name: 'ENiGMA½ io: socket: the door connects back to the host',
    mode: 'connect',
    drop: ['door32.sys', door32()],
    env: (port) => ({ VEXOCHAT_LINK: `tcp:127.0.0.1:${port}` }),
    end: 'escape',
  },
];

const LOGS = {
  escape: [...STARTED, DOWN],
  watchdog: [...STARTED, INACTIVITY, HANG_UP],
  sighup: [...STARTED, LOST],
  close: [...STARTED, LOST],
  hangup: [...STARTED, LOST],
  sigterm: [...STARTED, ENDED],
  fatal: ['\xFE Error DOOR32.SYS holds no caller, halting!', /\/node1\/door32\.sys: no name in line 6 or 7$/],
  runtime: [CHARSET, 'VexoChat Started!', 'Runtime error 2', /\/Macro\.lst: No such file or directory$/],
};

class HostRun {
  constructor(row) {
    this.row = row;
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-handoff-'));
    this.work = path.join(this.dir, 'node1');
    fs.mkdirSync(this.work);
    const door = path.join(this.dir, 'vexochat');
    fs.copyFileSync(fs.realpathSync(binary), door);
    fs.chmodSync(door, 0o755);
    this.door = door;
    if (!row.noMacros) fs.writeFileSync(path.join(this.dir, 'Macro.lst'), 'ZQXUNTYPED\r\nnever typed by a test\r\n', 'binary');
    this.log = path.join(this.dir, 'vexochat.log');
    fs.writeFileSync(path.join(this.dir, 'vexochat.ini'), `log_file = ${this.log}\nsystem_path = ${this.dir}\n${row.settings ?? ''}`);
    fs.writeFileSync(path.join(this.work, row.drop[0]), row.drop[1], 'latin1');
    this.stderrFile = path.join(this.dir, 'door.stderr');
    this.lines = [];
    this.caller = new Caller();
  }

  async start() {
    await this.caller.listen();
    const env = { ...process.env, TERM: 'xterm' };
    for (const k of Object.keys(env)) if (k.startsWith('VEXOCHAT_') || k === 'SBBSNODE' || k === 'RA') delete env[k];
    const extra = typeof this.row.env === 'function' ? this.row.env(this.caller.port) : this.row.env ?? {};
    Object.assign(env, extra);
    if (this.row.sbbsnode) env.SBBSNODE = `${this.work}/`;
    const mode = this.row.mode === 'connect' ? 'none' : this.row.mode;
    this.host = spawn('python3', [HOST, mode, String(this.caller.port), this.stderrFile, ...(this.row.rewrites ?? []), '--', this.door, `/D${this.work}`], {
      cwd: this.work,
      env,
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.hostErr = '';
    this.host.stderr.on('data', (d) => (this.hostErr += d));
    let buf = '';
    this.host.stdout.on('data', (d) => {
      buf += d;
      for (let i = buf.indexOf('\n'); i >= 0; i = buf.indexOf('\n')) {
        this.lines.push({ at: Date.now(), line: buf.slice(0, i) });
        buf = buf.slice(i + 1);
      }
    });
    this.pid = Number((await this.waitLine('pid')).split(' ')[1]);
    if (!this.row.fatal) await this.until('the caller to be reached', () => this.caller.sock);
  }

  async until(what, fn, deadlineMs = DEFAULT_DEADLINE_MS) {
    const end = Date.now() + deadlineMs;
    for (;;) {
      const r = await fn();
      if (r) return r;
      if (Date.now() > end) throw new Error(`${what}: not within ${deadlineMs} ms\n${await this.describe()}`);
      await delay(25);
    }
  }

  lineOf(prefix) {
    return this.lines.find((l) => l.line.startsWith(`${prefix} `));
  }

  async waitLine(prefix, deadlineMs = DEFAULT_DEADLINE_MS) {
    return (await this.until(`the host's "${prefix}" line`, () => this.lineOf(prefix), deadlineMs)).line;
  }

  async waitScreen(what, check, deadlineMs = DEFAULT_DEADLINE_MS) {
    let reason = '';
    await this.until(what, async () => {
      const r = check(await this.caller.screen());
      reason = r === true ? '' : r;
      return r === true;
    }, deadlineMs).catch((e) => {
      throw new Error(`${e.message}\n${reason}`);
    });
  }

  async describe() {
    let screen = '';
    try {
      screen = (await this.caller.screen()).dump("caller's screen");
    } catch (e) {
      screen = `no screen: ${e.message}`;
    }
    const err = fs.existsSync(this.stderrFile) ? fs.readFileSync(this.stderrFile, 'latin1') : '';
    return [screen, `host: ${this.lines.map((l) => l.line).join(' | ')} ${this.hostErr}`, `door's standard error: ${err}`,
      `last bytes: ${escapeBytes(this.caller.bytes().subarray(-300))}`].join('\n');
  }

  logLines() {
    if (!fs.existsSync(this.log)) return [];
    return fs.readFileSync(this.log, 'latin1').split('\r\n').filter(Boolean).map((l) => l.replace(/^> \d\d-\w\w\w \d\d:\d\d:\d\d RA\d\d /, ''));
  }

  stop() {
    if (this.host && this.host.exitCode === null) this.host.kill('SIGKILL');
    try {
      process.kill(this.pid, 0);
      process.kill(this.pid, 'SIGKILL');
    } catch {
      // gone
    }
    this.caller.stop();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

for (const row of ROWS) {
  test(row.name, { timeout: 120000 }, async (t) => {
    const run = new HostRun(row);
    try {
      await run.start();
      if (!row.fatal) {
        await run.waitScreen('the chat screen', titleBarDrawn());
        run.caller.send(`hello${row.enter ?? '\r'}there`);
        await run.waitScreen("the caller's text in the caller's window", textAt(CALLER.top, CALLER.left, 'hello', { fg: CALLER.colour }));
        await run.waitScreen("the caller's second line under the first", textAt(CALLER.top + 1, CALLER.left, 'there ', { fg: CALLER.colour }));
        // No host here writes USERON.BBS: the door puts its caller there
        // itself, in node 1's record, for the other nodes and the console.
        const useron = fs.readFileSync(path.join(run.dir, 'USERON.BBS'));
        const name = useron.subarray(1, 1 + useron[0]).toString('latin1');
        assert.ok(name !== '' && row.drop[1].includes(name), `USERON.BBS names ${JSON.stringify(name)}`);
        assert.equal(useron[72], 1, "USERON.BBS's node");
      }

      let causeAt = Date.now();
      switch (row.end) {
        case 'escape':
          causeAt = Date.now();
          run.caller.send('\x1b');
          break;
        case 'watchdog':
          causeAt = run.caller.chunks.at(-1).at;
          break;
        case 'sighup':
        case 'sigterm':
          causeAt = Date.now();
          process.kill(run.pid, row.end === 'sighup' ? 'SIGHUP' : 'SIGTERM');
          break;
        case 'close':
          causeAt = Date.now();
          run.host.stdin.write('close\n');
          break;
        case 'hangup':
          causeAt = Date.now();
          run.caller.hangUp();
          break;
      }
      const exitLine = await run.waitLine('exit', END_DEADLINE_MS + 10000);
      const exitedAt = run.lineOf('exit').at;
      assert.equal(exitLine, `exit ${row.exitCode ?? 0}`, `the door's exit\n${await run.describe()}`);
      const took = exitedAt - causeAt;
      t.diagnostic(`the door ended ${took} ms after the ${row.end}`);
      if (row.end === 'watchdog') {
        assert.ok(took < 2000 + END_BOUND_MS, `the watchdog of 2 s ended the door ${took} ms after the last output`);
      } else if (!row.fatal && row.end !== 'escape') {
        assert.ok(took < END_BOUND_MS, `the door ended ${took} ms after the ${row.end}`);
      }

      const bytes = run.caller.bytes();
      // The terminal is the caller's: no local console drew on it.
      assert.ok(!bytes.includes('\x1b[?1049h') && !bytes.includes('\x1b[?1h'), `a console's screen set-up reached the caller: ${escapeBytes(bytes.subarray(0, 200))}`);
      assert.equal(bytes.includes('+++'), false, 'modem commands reached the caller');
      if (row.telnet) assert.ok(bytes.subarray(0, 6).equals(Buffer.from([255, 251, 1, 255, 251, 3])), 'the telnet offers come first');
      if (row.mode === 'pty') {
        const before = run.lineOf('pty-before').line.split(' ')[1];
        const after = (await run.waitLine('pty-after')).split(' ')[1];
        if (after !== '-1') assert.equal(after, before, "the pty's local modes after the door");
      }

      if (row.stderrHas) {
        const err = fs.readFileSync(run.stderrFile, 'utf8');
        assert.ok(err.includes(row.stderrHas), `standard error lacks "${row.stderrHas}": ${err}`);
      }
      if (row.fatal) assert.ok(!run.caller.bytes().includes('Error') && !run.caller.bytes().includes('Runtime'), "the fatal message reached the caller's line");

      const logged = run.logLines();
      const used = logged.filter((l) => TIME_USED.test(l));
      // A fatal end before the records, or a run-time error, logs no time.
      assert.equal(used.length, row.fatal ? 0 : 1, `the time used: ${logged.join(' | ')}`);
      const events = logged.filter((l) => !TIME_USED.test(l));
      const want = row.logs ?? LOGS[row.end];
      assert.equal(events.length, want.length, `the event log: ${events.join(' | ')}`);
      want.forEach((w, i) => assert.ok(w instanceof RegExp ? w.test(events[i]) : events[i] === w, `the event log's line ${i + 1}: ${events[i]}, not ${w}`));
      assert.equal(fs.existsSync(path.join(run.work, 'hangup.now')), !!row.sbbsnode, 'hangup.now in the node directory');
      assert.equal(fs.existsSync(path.join(run.dir, 'USERON.BBS')), false, 'the caller taken out of USERON.BBS at the end');
    } finally {
      run.stop();
    }
  });
}
