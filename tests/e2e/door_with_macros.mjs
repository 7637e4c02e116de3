// Runs a copy of the real door in a directory of its own beside a Macro.lst
// of the test's choosing (the door reads Macro.lst from the directory of its
// executable), with the host's files and an event log in the door's current
// directory, and reads both screens as cells.
//
//   ROOT/bin/   the door's copy and, unless the test leaves it out, Macro.lst
//   ROOT/node/  the current directory and RA: EXITINFO.BBS, CONFIG.RA,
//               VEXOCHAT.LOG and any picture the test puts there
//
// The sysop's console is a tmux pane of 80 x 25; the caller is a TCP server
// on 127.0.0.1 whose bytes feed a headless xterm of 80 x 25, which answers
// the door's queries as a real terminal does. Every wait has a deadline.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

import {
  Caller, DEFAULT_DEADLINE_MS, END_DEADLINE_MS, FIXTURES, describeDiffs, diffScreens, escapeBytes, parseTmuxCapture,
} from './chat_harness.mjs';

export const DEADLINE_MS = DEFAULT_DEADLINE_MS;
export const MACRO_FIXTURE = path.join(FIXTURES, 'Macro.lst');

// ---------------------------------------------------------------------------
// The host's files

// A caller with two hours left and no name, a configuration that names the
// event log and allows a quarter of an hour's inactivity.
function hostFiles(work, log) {
  const exitinfo = Buffer.alloc(2363);
  exitinfo.writeUInt16LE(38400, 0); // line speed
  exitinfo.writeUInt16LE(100, 691); // security
  exitinfo.writeUInt16LE(120, 1293); // minutes left
  exitinfo.writeUInt8(1, 1156); // language
  fs.writeFileSync(path.join(work, 'EXITINFO.BBS'), exitinfo);
  const config = Buffer.alloc(6331);
  const logName = Buffer.from(log.replace(/\//g, '\\'), 'latin1');
  if (logName.length > 68) throw new Error(`the log's path is too long for the configuration: ${log}`);
  config.writeUInt8(logName.length, 1410);
  logName.copy(config, 1411);
  config.writeUInt16LE(900, 1479); // inactivity timeout, seconds
  config.writeUInt8(15, 1524); // status bar colours
  config.writeUInt8(1, 1525);
  fs.writeFileSync(path.join(work, 'CONFIG.RA'), config);
  // The host keeps its log; the door appends to it.
  fs.writeFileSync(log, '');
}

const LOG_LINE = /^> \d\d-[A-Z][a-z][a-z] \d\d:\d\d:\d\d RA\d\d+ (.*)$/;

// ---------------------------------------------------------------------------
// The run

function shellQuote(s) {
  return `'${String(s).replace(/'/g, `'\\''`)}'`;
}

let serial = 0;

async function until(what, fn, deadlineMs, describe) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const r = await fn();
    if (r) return r;
    if (Date.now() > end) throw new Error(`${what}: not reached within ${deadlineMs} ms${describe ? `\n${describe()}` : ''}`);
    await delay(25);
  }
}

function liveProcess(pid, exe) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
    return state !== 'Z' && state !== 'X' && fs.readlinkSync(`/proc/${pid}/exe`) === exe;
  } catch {
    return false;
  }
}

function childRunning(parent, exe) {
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parent && liveProcess(Number(p), exe)) return Number(p);
    } catch {
      // gone meanwhile
    }
  }
  return undefined;
}

export class DoorRun {
  // binary: the built door. args: its command line. macros: the bytes of
  // Macro.lst beside the copy, or null for none. picture: the bytes of a
  // VC-CHAT.ANS in the current directory, or null. env: more environment
  // for the door. caller: the options of the caller's terminal (Caller).
  static async start(binary, { args = ['/B38400', '/P1', '/N1'], macros = fs.readFileSync(MACRO_FIXTURE), picture = null, env = {}, caller = {} } = {}) {
    if (!binary || !fs.existsSync(binary)) throw new Error(`no door binary at ${binary}: pass the path of vexochat as the first argument`);
    const run = new DoorRun(caller);
    try {
      await run.begin(fs.realpathSync(binary), args, macros, picture, env);
    } catch (e) {
      run.stopNow();
      throw e;
    }
    return run;
  }

  constructor(caller = {}) {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-pm-'));
    this.bin = path.join(this.root, 'bin');
    this.work = path.join(this.root, 'node');
    this.log = path.join(this.work, 'VEXOCHAT.LOG');
    fs.mkdirSync(this.bin);
    fs.mkdirSync(this.work);
    this.socket = `vexo-pm-${process.pid}-${++serial}`;
    this.caller = new Caller(caller);
    this.stopped = false;
    this.onExit = () => this.stopNow();
    process.once('exit', this.onExit);
  }

  async begin(binary, args, macros, picture, env) {
    this.exe = path.join(this.bin, 'vexochat');
    fs.copyFileSync(binary, this.exe);
    fs.chmodSync(this.exe, 0o755);
    if (macros) fs.writeFileSync(path.join(this.bin, 'Macro.lst'), macros);
    if (picture) fs.writeFileSync(path.join(this.work, 'VC-CHAT.ANS'), picture);
    hostFiles(this.work, this.log);
    this.exitinfoBefore = fs.readFileSync(path.join(this.work, 'EXITINFO.BBS'));
    await this.caller.listen();

    const f = (name) => shellQuote(path.join(this.root, name));
    const go = path.join(this.root, 'go');
    execFileSync('mkfifo', [go]);
    const script = path.join(this.root, 'run-door.sh');
    fs.writeFileSync(script, [
      'export LANG=C.UTF-8 LC_ALL=C.UTF-8',
      'unset VEXOCHAT_LINK VEXOCHAT_CONSOLE VEXOCHAT_CHARSET',
      `export RA=${shellQuote(this.work)}`,
      `cd ${shellQuote(this.work)}`,
      `read -r _ < ${shellQuote(go)}`,
      `env VEXOCHAT_LINK=tcp:127.0.0.1:${this.caller.port} ${Object.entries(env).map(([k, v]) => `${k}=${shellQuote(v)}`).join(' ')} ` +
        `${shellQuote(this.exe)} ${args.map(shellQuote).join(' ')}`,
      `echo $? > ${f('rc.part')}; mv ${f('rc.part')} ${f('rc')}`,
      'exec tail -f /dev/null',
      '',
    ].join('\n'));
    const conf = path.join(this.root, 'tmux.conf');
    fs.writeFileSync(conf, 'set -g status off\nset -g default-terminal tmux-256color\nset -g history-limit 0\n');
    this.tmux(['-f', conf, 'new-session', '-d', '-s', 'door', '-x', '80', '-y', '25', `bash ${shellQuote(script)}`]);
    this.tmuxUp = true;
    this.socketPath = this.tmux(['display-message', '-p', '#{socket_path}']).trim();
    const fd = await until('the pane to wait for the start', () => {
      try {
        return fs.openSync(go, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
      } catch (e) {
        if (e.code === 'ENXIO') return false;
        throw e;
      }
    }, DEADLINE_MS);
    fs.writeSync(fd, 'go\n');
    fs.closeSync(fd);
    const panePid = Number(this.tmux(['display-message', '-p', '-t', 'door', '#{pane_pid}']).trim());
    // A door that ends at once (no Macro.lst) may be gone before it is seen.
    this.pid = await until('the door to start', () => childRunning(panePid, this.exe) ?? (this.exitCode() !== null ? -1 : 0),
      DEADLINE_MS, () => this.describeLocal());
    if (this.pid < 0) this.pid = undefined;
  }

  tmux(args) {
    return execFileSync('tmux', ['-u', '-L', this.socket, ...args], {
      encoding: 'utf8',
      env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  }

  // The sysop types: ASCII as key codes, so nothing reads as tmux syntax.
  sysopType(text) {
    const hex = [...Buffer.from(text, 'latin1')].map((b) => b.toString(16).padStart(2, '0'));
    if (hex.length) this.tmux(['send-keys', '-t', 'door', '-H', ...hex]);
  }

  sysopKey(name) {
    this.tmux(['send-keys', '-t', 'door', name]);
  }

  callerType(text) {
    this.caller.send(text);
  }

  // Text typed by one side; '\r' is Enter.
  type(side, text) {
    if (side === 'sysop') this.sysopType(text);
    else this.callerType(text);
  }

  local() {
    const screen = parseTmuxCapture(this.tmux(['capture-pane', '-p', '-e', '-N', '-t', 'door']));
    screen.cursor = this.localCursor();
    return screen;
  }

  localCursor() {
    const [x, y] = this.tmux(['display-message', '-p', '-t', 'door', '#{cursor_x} #{cursor_y}']).trim().split(' ').map(Number);
    return { row: y + 1, col: x + 1 };
  }

  remote() {
    return this.caller.screen();
  }

  exitCode() {
    const f = path.join(this.root, 'rc');
    return fs.existsSync(f) ? Number(fs.readFileSync(f, 'utf8').trim()) : null;
  }

  // The texts of the event log's lines; a line not in the log's form shows
  // as itself with a mark, so that a comparison names it.
  logLines() {
    if (!fs.existsSync(this.log)) return [];
    const text = fs.readFileSync(this.log, 'latin1');
    if (text === '') return [];
    return text.replace(/\r\n$/, '').split('\r\n').map((line) => {
      const m = LOG_LINE.exec(line);
      return m ? m[1] : `<not a log line: ${JSON.stringify(line)}>`;
    });
  }

  exitinfoNow() {
    return fs.readFileSync(path.join(this.work, 'EXITINFO.BBS'));
  }

  describeLocal() {
    let s;
    try {
      s = this.local().dump('local screen', [1, 25]);
    } catch (e) {
      s = `local screen unreadable: ${e.message}`;
    }
    const rc = this.exitCode();
    return `${s}\ndoor exit code: ${rc === null ? 'still running' : rc}`;
  }

  async describe() {
    const remote = await this.remote();
    return [
      this.describeLocal(),
      remote.dump('remote screen', [1, 25]),
      `last bytes the door sent: ${escapeBytes(this.caller.bytes().subarray(-500))}`,
      `log: ${JSON.stringify(this.logLines())}`,
    ].join('\n');
  }

  // Until `check({local, remote})` is true; a text it returns says what is
  // still missing and ends up in the error.
  async waitFor(what, check, deadlineMs = DEADLINE_MS) {
    const end = Date.now() + deadlineMs;
    let reason = '';
    for (;;) {
      const local = this.local();
      const remote = await this.remote();
      const r = check({ local, remote });
      if (r === true) return { local, remote };
      reason = r;
      if (Date.now() > end) throw new Error(`${what}: not reached within ${deadlineMs} ms: ${reason}\n${await this.describe()}`);
      await delay(30);
    }
  }

  // Until each screen on its own passes every check (they may be a frame of
  // an animation apart).
  async waitEach(what, checks, deadlineMs = DEADLINE_MS) {
    const list = Array.isArray(checks) ? checks : [checks];
    const seen = { local: false, remote: false };
    return this.waitFor(what, ({ local, remote }) => {
      for (const [label, screen] of [['local', local], ['remote', remote]]) {
        if (seen[label]) continue;
        let ok = true;
        for (const c of list) {
          const r = c(screen);
          if (r !== true) {
            ok = r;
            break;
          }
        }
        if (ok !== true) return `${label} screen: ${ok}`;
        seen[label] = true;
      }
      return true;
    }, deadlineMs);
  }

  // Until both screens are alike in rows 1 to 24 and pass every check.
  async waitAlike(what, checks = [], deadlineMs = DEADLINE_MS) {
    const list = Array.isArray(checks) ? checks : [checks];
    return this.waitFor(what, ({ local, remote }) => {
      for (const [label, screen] of [['local', local], ['remote', remote]]) {
        for (const c of list) {
          const r = c(screen);
          if (r !== true) return `${label} screen: ${r}`;
        }
      }
      const diffs = diffScreens(local, remote);
      return diffs.length === 0 ? true : `the screens differ: ${describeDiffs(diffs, local, remote)}`;
    }, deadlineMs);
  }

  async waitExit(deadlineMs = DEADLINE_MS) {
    const end = Date.now() + deadlineMs;
    while (this.exitCode() === null) {
      if (Date.now() > end) throw new Error(`the door did not end within ${deadlineMs} ms\n${await this.describe()}`);
      await delay(25);
    }
    return this.exitCode();
  }

  // Ends what is left; a door still running END_DEADLINE_MS after its terminal and its
  // caller went is killed and reported.
  async stop() {
    if (this.stopped) return true;
    this.stopped = true;
    process.removeListener('exit', this.onExit);
    this.killTmux();
    this.caller.stop();
    let result = true;
    if (this.pid) {
      const end = Date.now() + END_DEADLINE_MS;
      while (liveProcess(this.pid, this.exe) && Date.now() < end) await delay(50);
      if (liveProcess(this.pid, this.exe)) {
        process.kill(this.pid, 'SIGKILL');
        result = `the door (pid ${this.pid}) was still running ${END_DEADLINE_MS / 1000} s after its terminal and its caller had gone`;
      }
    }
    fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
    return result;
  }

  stopNow() {
    if (this.stopped) return;
    this.stopped = true;
    this.killTmux();
    this.caller.stop();
    if (this.pid && liveProcess(this.pid, this.exe)) process.kill(this.pid, 'SIGKILL');
    fs.rmSync(this.root, { recursive: true, force: true });
  }

  killTmux() {
    if (!this.tmuxUp) return;
    this.tmuxUp = false;
    try {
      this.tmux(['kill-server']);
    } catch {
      // gone already
    }
    // The server leaves its socket behind.
    if (this.socketPath) fs.rmSync(this.socketPath, { force: true });
  }
}

// Runs `body` with a started door and always ends it.
export async function withDoor(binary, opts, body) {
  const run = await DoorRun.start(binary, opts);
  let failed = true;
  try {
    await body(run);
    failed = false;
  } finally {
    const r = await run.stop();
    if (r !== true && !failed) throw new Error(r);
  }
}
