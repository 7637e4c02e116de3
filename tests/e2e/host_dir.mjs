// A host system on disk for the door, made with the project's host-file tool
// (vexohost, built beside the door) from the sample system's text forms, and
// a runner that starts the real door inside it.
//
// Layout of a host system made here:
//   ROOT/ra/        the host's directory, named by RA: CONFIG.RA, LIMITS.RA,
//                   USERON.BBS, the event log VEXOCHAT.LOG, the node files
//   ROOT/node<n>/   the door's current directory on node n: EXITINFO.BBS
// CONFIG.RA is not in a node's directory, so every node reads the shared one.
//
// The runner: the door's local console is a tmux pane of 80 x 25 (read back
// as cells), the caller a TCP server on 127.0.0.1 that keeps every byte the
// door sends, reached directly or through a pty that socat bridges to it
// (the door's serial device). Every wait has a deadline.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

import { Caller, DEFAULT_DEADLINE_MS, END_DEADLINE_MS, HERE, escapeBytes, parseTmuxCapture } from './chat_harness.mjs';

const SAMPLE_SCRIPT = path.join(HERE, '..', '..', 'scripts', 'make-sample-system');

export const EXITINFO_SIZE = 2363;
export const CONFIG_SIZE = 6331;

// The bytes of the caller's record that a write-back may change, by field:
// [offset, length] with a text's length byte included.
export const WRITE_BACK_FIELDS = {
  TimeUsed: [721, 2],
  TimeLeft: [1293, 2],
  StampTime: [1307, 6],
};

export const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// ---------------------------------------------------------------------------
// The host-file tool

export function vexohostPath(binary) {
  const tool = path.join(path.dirname(fs.realpathSync(binary)), 'vexohost');
  if (!fs.existsSync(tool)) throw new Error(`no host-file tool at ${tool}: build the vexohost target beside the door`);
  return tool;
}

// A value in the text form: texts as bytes (a JS string is taken a byte per
// character, 0 to 255), with \xNN for controls, bytes above 126, the
// backslash and a blank at either end.
export function escapeValue(v) {
  if (typeof v === 'number') return String(v);
  const bytes = Buffer.isBuffer(v) ? v : Buffer.from(String(v), 'latin1');
  let s = '';
  bytes.forEach((b, i) => {
    const edge = b === 32 && (i === 0 || i === bytes.length - 1);
    if (b < 32 || b > 126 || b === 92 || edge) s += `\\x${b.toString(16).toUpperCase().padStart(2, '0')}`;
    else s += String.fromCharCode(b);
  });
  return s;
}

function unescapeValue(s) {
  return s.replace(/\\x([0-9A-Fa-f]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16)));
}

// {field: value} to text-form lines; an array of such objects to [record]
// sections.
export function textForm(fields) {
  const one = (o) => Object.entries(o).map(([k, v]) => (k.startsWith('@') ? `${k} = ${v}` : `${k} = ${escapeValue(v)}`)).join('\n');
  if (Array.isArray(fields)) return fields.map((r) => `[record]\n${one(r)}`).join('\n') + '\n';
  return `${one(fields)}\n`;
}

export class HostTool {
  constructor(binary) {
    this.path = vexohostPath(binary);
  }

  // OUT from the text form; with `base`, starting from that file's bytes.
  build(kind, fields, out, { base } = {}) {
    const text = typeof fields === 'string' ? fields : textForm(fields);
    const args = ['build', kind, '-', out];
    if (base) args.push('--base', base);
    execFileSync(this.path, args, { input: text, stdio: ['pipe', 'pipe', 'pipe'] });
  }

  // Changes some fields of an existing file and leaves every other byte.
  update(kind, file, fields) {
    this.build(kind, fields, file, { base: file });
  }

  text(kind, file) {
    return execFileSync(this.path, ['text', kind, file], { encoding: 'latin1' });
  }

  // The fields of a one-record file as {name: string}, or of a file of
  // records as an array of them; texts are unescaped, a byte per character.
  read(kind, file) {
    const records = [];
    let cur = {};
    let many = false;
    for (const line of this.text(kind, file).split('\n')) {
      if (line === '[record]') {
        many = true;
        cur = {};
        records.push(cur);
        continue;
      }
      const m = /^([A-Za-z0-9]+) = (.*)$/.exec(line);
      if (m) cur[m[1]] = unescapeValue(m[2]);
    }
    return many ? records : cur;
  }
}

// A Linux path as the door's host names it: "\tmp\x\ra".
export function dosPath(p) {
  return p.replace(/\//g, '\\');
}

// ---------------------------------------------------------------------------
// The host system

// A time of day that cannot be the current minute while a test runs, for a
// stamp that a write-back has to replace.
function foreignStamp() {
  const d = new Date();
  return `${String((d.getHours() + 12) % 24).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

export class HostSystem {
  // The sample system (scripts/make-sample-system) in ROOT/ra, its caller's
  // record moved to ROOT/node1 and copied for every further node, each
  // copy changed by `exitinfo` (for all nodes) and `nodeExitinfo[n]`. The
  // record's stamp is one the write-back must replace, and DoorBaud already
  // holds the speed the door's /B38400 gives it, so that after a run only
  // the fields a write-back banks differ.
  static create(binary, { nodes = [1], exitinfo = {}, nodeExitinfo = {}, config = {} } = {}) {
    const h = new HostSystem(binary);
    execFileSync('bash', [SAMPLE_SCRIPT, h.tool.path, h.ra], { stdio: ['ignore', 'pipe', 'pipe'] });
    const sampleRecord = path.join(h.ra, 'EXITINFO.BBS');
    for (const n of nodes) {
      fs.mkdirSync(h.nodeDir(n));
      fs.copyFileSync(sampleRecord, h.exitinfo(n));
      h.tool.update('exitinfo', h.exitinfo(n), { DoorBaud: 38400, StampTime: foreignStamp(), ...exitinfo, ...(nodeExitinfo[n] ?? {}) });
    }
    fs.rmSync(sampleRecord);
    h.setConfig({ LogFileName: h.dos(h.log), SystemPath: h.dos(h.ra), TextFilePath: h.dos(h.ra), ...config });
    return h;
  }

  constructor(binary) {
    this.tool = new HostTool(binary);
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-host-'));
    this.ra = path.join(this.root, 'ra');
    fs.mkdirSync(this.ra);
    this.log = path.join(this.ra, 'VEXOCHAT.LOG');
  }

  nodeDir(n) {
    return path.join(this.root, `node${n}`);
  }

  exitinfo(n) {
    return path.join(this.nodeDir(n), 'EXITINFO.BBS');
  }

  config() {
    return path.join(this.ra, 'CONFIG.RA');
  }

  // A path in the DOS form the host's configuration holds.
  dos(p) {
    return dosPath(p);
  }

  // The tool refuses a value too long for its field.
  setConfig(fields) {
    this.tool.update('config', this.config(), fields);
  }

  setExitinfo(n, fields) {
    this.tool.update('exitinfo', this.exitinfo(n), fields);
  }

  readExitinfo(n) {
    return this.tool.read('exitinfo', this.exitinfo(n));
  }

  // The activity file of node n in the host's directory (SystemPath).
  activityFile(n) {
    return path.join(this.ra, `USERDOES.${n}`);
  }

  // The log's lines, each with its line end, as written (latin1).
  logText(file = this.log) {
    return fs.existsSync(file) ? fs.readFileSync(file, 'latin1') : '';
  }

  remove() {
    fs.rmSync(this.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
  }
}

// ---------------------------------------------------------------------------
// Checks on what a run left behind

// Offsets at which two files' bytes differ; a length difference counts from
// the shorter one's end.
export function differingOffsets(a, b) {
  const out = [];
  const n = Math.max(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) out.push(i);
  return out;
}

// The caller's record written back: only the fields named in `moved` may
// differ from `before`; returns true or what is wrong.
export function onlyFieldsMoved(before, after, moved = Object.keys(WRITE_BACK_FIELDS)) {
  if (after.length !== EXITINFO_SIZE) return `EXITINFO.BBS is ${after.length} bytes after the run, not ${EXITINFO_SIZE}`;
  const allowed = new Set();
  for (const name of moved) {
    const [off, len] = WRITE_BACK_FIELDS[name];
    for (let i = off; i < off + len; i++) allowed.add(i);
  }
  const stray = differingOffsets(before, after).filter((o) => !allowed.has(o));
  if (stray.length === 0) return true;
  return `bytes outside ${moved.join(', ')} changed at offsets ${stray.slice(0, 20).join(', ')}` +
    `${stray.length > 20 ? ', ...' : ''}: before ${escapeBytes(before.subarray(stray[0], stray[0] + 8))}, ` +
    `after ${escapeBytes(after.subarray(stray[0], stray[0] + 8))}`;
}

// "HH:MM" of a Date.
export function hhmm(d) {
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

// Every minute from one time to another, as "HH:MM" (a stamp taken between
// them is one of these).
export function minutesBetween(from, to) {
  const out = [];
  const t = new Date(from);
  t.setSeconds(0, 0);
  for (; t <= to; t.setMinutes(t.getMinutes() + 1)) out.push(hhmm(t));
  return out;
}

const LOG_LINE = /^> (\d\d)-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\d\d):(\d\d):(\d\d) RA(\d\d+) (.*)$/;

// The log's lines as {node, text, time}; a line not in the log's form, or
// not ended by CR LF, makes it throw with the line shown.
export function parseLog(text) {
  if (text === '') return [];
  if (!text.endsWith('\r\n')) throw new Error(`the log does not end with a whole line: ${JSON.stringify(text.slice(-80))}`);
  return text.slice(0, -2).split('\r\n').map((line) => {
    const m = LOG_LINE.exec(line);
    if (!m || line.includes('\n') || line.includes('\r')) throw new Error(`not a whole log line: ${JSON.stringify(line)}`);
    return { node: Number(m[6]), nodeText: `RA${m[6]}`, text: m[7], time: `${m[3]}:${m[4]}:${m[5]}`, day: m[1], month: m[2] };
  });
}

// A log line's date and time lie between two moments (to the second); a
// line of the year's first or last day may belong to either year.
export function loggedBetween(line, from, to) {
  const month = MONTHS.indexOf(line.month);
  const [hh, mm, ss] = line.time.split(':').map(Number);
  for (const year of new Set([from.getFullYear(), to.getFullYear()])) {
    const t = new Date(year, month, Number(line.day), hh, mm, ss).getTime();
    if (t >= Math.floor(from.getTime() / 1000) * 1000 - 1000 && t <= to.getTime() + 1000) return true;
  }
  return `the line "${line.text}" is dated ${line.day}-${line.month} ${line.time}, outside ${from.toString()} to ${to.toString()}`;
}

// Every file under a directory, relative, with its size.
export function listFiles(dir) {
  const out = {};
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else out[path.relative(dir, p)] = fs.lstatSync(p).size;
    }
  };
  walk(dir);
  return out;
}

// ---------------------------------------------------------------------------
// Running the door

export async function until(what, fn, deadlineMs = DEFAULT_DEADLINE_MS, describe) {
  const end = Date.now() + deadlineMs;
  let last = '';
  for (;;) {
    const r = await fn();
    if (r === true || (r && typeof r !== 'string')) return r;
    if (typeof r === 'string') last = r;
    if (Date.now() > end) {
      throw new Error(`${what}: not reached within ${deadlineMs} ms${last ? `: ${last}` : ''}${describe ? `\n${describe()}` : ''}`);
    }
    await delay(25);
  }
}

function shellQuote(s) {
  return `'${String(s).replace(/'/g, `'\\''`)}'`;
}

let serial = 0;

export class Pane {
  constructor(dir) {
    this.socket = `vexo-host-${process.pid}-${++serial}`;
    this.conf = path.join(dir, 'tmux.conf');
    fs.writeFileSync(this.conf, 'set -g status off\nset -g default-terminal tmux-256color\nset -g history-limit 0\n');
  }

  run(args) {
    return execFileSync('tmux', ['-u', '-L', this.socket, ...args], {
      encoding: 'utf8',
      env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  }

  start(script) {
    this.run(['-f', this.conf, 'new-session', '-d', '-s', 'door', '-x', '80', '-y', '25', `bash ${shellQuote(script)}`]);
    this.started = true;
  }

  capture() {
    return parseTmuxCapture(this.run(['capture-pane', '-p', '-e', '-N', '-t', 'door']));
  }

  key(name) {
    this.run(['send-keys', '-t', 'door', name]);
  }

  // ASCII only, as key codes, so nothing in it reads as tmux syntax.
  type(text) {
    const hex = [...Buffer.from(text, 'latin1')].map((b) => b.toString(16).padStart(2, '0'));
    if (hex.length) this.run(['send-keys', '-t', 'door', '-H', ...hex]);
  }

  kill() {
    if (!this.started) return;
    this.started = false;
    try {
      this.run(['kill-server']);
    } catch {
      // gone already
    }
  }
}

function processAlive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
    return state !== 'Z' && state !== 'X';
  } catch {
    return false;
  }
}

// Starts the door in `cwd` with RA naming `ra`.
//   link: 'tcp' (VEXOCHAT_LINK=tcp:...), 'serial' (a pty bridged by socat)
//     or 'local' (no line: the command line must make the session local)
//   args: the door's command line
//   env: more environment for the door
//   typeAhead: sysop keys (tmux key names) typed before the door starts; the
//     pane's terminal is put out of line editing first so that they wait in
//     its input unchanged, as keys wait in a keyboard buffer
//   macros: the Macro.lst beside the door's copy
//   telnet: the tcp link speaks telnet (the caller's side takes it out
//     only where a tap leaves the bytes to it)
//   programDir(dir): called with the directory of the door's copy once
//     Macro.lst is there, to change what the door finds beside itself
export async function startDoor({
  binary, cwd, ra, link = 'tcp', args = ['/B38400', '/P1', '/N1'], env = {}, typeAhead = [],
  macros = 'ZQXUNTYPED\r\nnever typed by a test\r\n', deadlineMs = DEFAULT_DEADLINE_MS, programDir, telnet = false,
}) {
  binary = fs.realpathSync(binary);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-run-'));
  const run = new DoorRun({ dir, binary, link });
  try {
    // The door reads Macro.lst from its own directory: it runs as a copy
    // beside one macro that no test types.
    const prog = path.join(dir, 'program');
    fs.mkdirSync(prog);
    const copy = path.join(prog, 'vexochat');
    fs.copyFileSync(binary, copy);
    fs.chmodSync(copy, 0o755);
    fs.writeFileSync(path.join(prog, 'Macro.lst'), macros, 'latin1');
    if (programDir) programDir(prog);
    binary = copy;
    await run.caller.listen();
    let linkEnv;
    if (link === 'tcp') {
      linkEnv = `tcp:127.0.0.1:${run.caller.port}${telnet ? ',telnet' : ''}`;
    } else if (link === 'serial') {
      const tty = path.join(dir, 'ttyV0');
      run.socat = spawn('socat', ['-d', '-d', `pty,raw,echo=0,wait-slave,link=${tty}`, `tcp:127.0.0.1:${run.caller.port}`], {
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      run.socat.stderr.on('data', (d) => {
        run.socatLog += d.toString();
      });
      await until('socat to make the pty', () => fs.existsSync(tty), deadlineMs, () => run.socatLog);
      linkEnv = `serial:${tty}`;
    } else if (link !== 'local') {
      throw new Error(`unknown link ${link}`);
    }
    const go = path.join(dir, 'go');
    execFileSync('mkfifo', [go]);
    const extra = Object.entries(env).map(([k, v]) => `${k}=${shellQuote(v)}`).join(' ');
    const script = path.join(dir, 'run-door.sh');
    const f = (name) => shellQuote(path.join(dir, name));
    fs.writeFileSync(script, [
      'export LANG=C.UTF-8 LC_ALL=C.UTF-8',
      'unset VEXOCHAT_LINK VEXOCHAT_CONSOLE',
      `export RA=${shellQuote(ra)}`,
      `cd ${shellQuote(cwd)}`,
      typeAhead.length ? 'stty -icanon -echo min 1 time 0' : ':',
      `stty -g > ${f('stty.before')}`,
      `: > ${f('ready')}`,
      `read -r _ < ${shellQuote(go)}`,
      `env ${linkEnv ? `VEXOCHAT_LINK=${shellQuote(linkEnv)}` : ''} ${extra} ${shellQuote(binary)} ${args.map(shellQuote).join(' ')} &`,
      `echo $! > ${f('pid.part')}; mv ${f('pid.part')} ${f('pid')}`,
      'wait $!',
      `echo $? > ${f('rc.part')}`,
      `stty -g > ${f('stty.after')}`,
      `mv ${f('rc.part')} ${f('rc')}`,
      'exec tail -f /dev/null',
      '',
    ].join('\n'));
    run.pane.start(script);
    await until('the pane to start', () => fs.existsSync(path.join(dir, 'ready')), deadlineMs, () => run.describe());
    for (const k of typeAhead) run.pane.key(k);
    const fd = await until('the pane to wait for the start', () => {
      try {
        return fs.openSync(go, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
      } catch (e) {
        if (e.code === 'ENXIO') return false;
        throw e;
      }
    }, deadlineMs, () => run.describe());
    fs.writeSync(fd, 'go\n');
    fs.closeSync(fd);
    run.startedAt = Date.now();
    run.pid = await until('the door to start', () => {
      const p = path.join(dir, 'pid');
      return fs.existsSync(p) ? Number(fs.readFileSync(p, 'utf8').trim()) : false;
    }, deadlineMs, () => run.describe());
    // The door reaches its caller before it reads the host's files, so even
    // a door that ends at once has connected. Through a pty the local screen
    // may be drawn before socat has connected: a hang-up waits for this.
    if (link !== 'local') await until('the door to reach the caller', () => !!run.caller.sock, deadlineMs, () => run.describe());
  } catch (e) {
    run.stopNow();
    throw e;
  }
  return run;
}

export class DoorRun {
  constructor({ dir, binary, link }) {
    Object.assign(this, { dir, binary, link });
    this.pane = new Pane(dir);
    this.caller = new Caller({ terminal: false });
    this.socatLog = '';
    this.stopped = false;
    this.onExit = () => this.stopNow();
    process.once('exit', this.onExit);
  }

  local() {
    return this.pane.capture();
  }

  exitCode() {
    const f = path.join(this.dir, 'rc');
    if (!fs.existsSync(f)) return null;
    // When the door ended: the exit code's file is written right after it.
    this.exitedAt ??= fs.statSync(f).mtimeMs;
    return Number(fs.readFileSync(f, 'utf8').trim());
  }

  // The pane's terminal after the door: the settings it had before, and
  // the normal screen. True, or what differs.
  terminalRestored() {
    const read = (name) => fs.readFileSync(path.join(this.dir, name), 'utf8').trim();
    if (!fs.existsSync(path.join(this.dir, 'stty.after'))) return 'no terminal settings were taken after the door';
    if (read('stty.before') !== read('stty.after')) return `terminal settings ${read('stty.before')} became ${read('stty.after')}`;
    const alternate = this.pane.run(['display-message', '-p', '-t', 'door', '#{alternate_on}']).trim();
    return alternate === '0' ? true : 'the terminal was left on the alternate screen';
  }

  describe() {
    let s;
    try {
      s = this.local().dump('local screen', [1, 25]);
    } catch (e) {
      s = `local screen unreadable: ${e.message}`;
    }
    const rc = this.exitCode();
    const tail = this.caller.bytes().subarray(-400);
    return [
      s,
      `door exit code: ${rc === null ? 'still running' : rc}`,
      `last bytes the door sent the caller: ${escapeBytes(tail)}`,
      this.socat ? `socat: ${this.socatLog}` : '',
    ].filter(Boolean).join('\n');
  }

  // Until `check(localScreen)` is true; a text it returns says what is missing.
  async waitLocal(what, check, deadlineMs = DEFAULT_DEADLINE_MS) {
    return until(what, () => {
      const s = this.local();
      const r = check(s);
      return r === true ? s : typeof r === 'string' ? r : 'not yet';
    }, deadlineMs, () => this.describe());
  }

  // Until `check(bytes the caller got)` is true.
  async waitCaller(what, check, deadlineMs = DEFAULT_DEADLINE_MS) {
    return until(what, () => {
      const r = check(this.caller.bytes());
      return r === true ? true : typeof r === 'string' ? r : 'not yet';
    }, deadlineMs, () => this.describe());
  }

  async waitExit(deadlineMs = DEFAULT_DEADLINE_MS) {
    await until('the door to end', () => this.exitCode() !== null, deadlineMs, () => this.describe());
    return this.exitCode();
  }

  // Ends whatever is left: the pane, the caller, socat; a door still
  // running END_DEADLINE_MS after its terminal and its caller went is killed
  // and named.
  async stop() {
    if (this.stopped) return true;
    this.stopped = true;
    process.removeListener('exit', this.onExit);
    this.pane.kill();
    this.caller.stop();
    if (this.socat && this.socat.exitCode === null) this.socat.kill();
    let result = true;
    if (this.pid) {
      const end = Date.now() + END_DEADLINE_MS;
      while (processAlive(this.pid) && Date.now() < end) await delay(50);
      if (processAlive(this.pid)) {
        process.kill(this.pid, 'SIGKILL');
        result = `the door (pid ${this.pid}) was still running ${END_DEADLINE_MS / 1000} s after its terminal and its caller had gone`;
      }
    }
    fs.rmSync(this.dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
    return result;
  }

  stopNow() {
    if (this.stopped) return;
    this.stopped = true;
    this.pane.kill();
    this.caller.stop();
    if (this.socat && this.socat.exitCode === null) this.socat.kill();
    if (this.pid && processAlive(this.pid)) process.kill(this.pid, 'SIGKILL');
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// Runs `body` with a started door and always ends it; a door that outlives
// its terminal and its caller fails the test.
export async function withDoor(opts, body) {
  const run = await startDoor(opts);
  let failed = true;
  try {
    await body(run);
    failed = false;
  } finally {
    const r = await run.stop();
    if (r !== true && !failed) throw new Error(r);
  }
}

// ---------------------------------------------------------------------------
// Screen checks

// The glyphs of a row, trailing blanks dropped.
export function rowText(screen, row) {
  return screen.text(row).replace(/[\s\u00a0]+$/, '');
}

// Rows `from`..`to` read as text start with `lines`, each in colour `fg`
// when given.
export function rowsRead(lines, { from = 1, fg } = {}) {
  return (screen) => {
    for (let i = 0; i < lines.length; i++) {
      const row = from + i;
      const got = rowText(screen, row);
      if (got !== lines[i]) return `row ${row} reads |${got}|, expected |${lines[i]}|`;
      if (fg !== undefined) {
        for (let c = 1; c <= lines[i].length; c++) {
          const cell = screen.cell(row, c);
          if (cell.g !== ' ' && cell.fg !== fg) return `row ${row} column ${c} is in colour ${cell.fg}, not ${fg}`;
        }
      }
    }
    return true;
  };
}

// Some row of the screen holds `text`.
export function showsText(text) {
  return (screen) => {
    for (let r = 1; r <= 25; r++) if (screen.text(r).includes(text)) return true;
    return `no row shows ${JSON.stringify(text)}`;
  };
}

// The chat is up: the title bar's name in row 13.
export function chatUp() {
  return (screen) => (screen.text(13, 37, 6) === 'ZUDOV!' ? true : `row 13 reads |${screen.text(13)}|`);
}
