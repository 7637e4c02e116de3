// The sysop's console from elsewhere, end to end: the door runs on a pty that
// is the caller's line (its standard input and output, no terminal of its
// own), so its local screen is a socket; the sysop attaches with
// vexochat-console in tmux. Both screens are compared cell by cell while
// either side types; consoles attach, detach and come back; the page reaches
// a sysop nobody is attached for through the page command; and whatever is
// thrown at the socket, the door goes on.
// Run as: node test_console_socket.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { Caller, SYSOP, CALLER, DEFAULT_DEADLINE_MS, describeDiffs, diffScreens, escapeBytes, screensAlike, parseTmuxCapture, textAt, titleBarDrawn } from './chat_harness.mjs';

const binary = fs.realpathSync(process.argv[2]);
const consoleTool = path.join(path.dirname(binary), 'vexochat-console');
const DEADLINE_MS = DEFAULT_DEADLINE_MS;
const PAGING = 'Paging the skizzo';

if (!fs.existsSync(consoleTool)) throw new Error(`no vexochat-console beside ${binary}: build its target`);

async function until(what, fn, deadlineMs = DEADLINE_MS, describe) {
  const end = Date.now() + deadlineMs;
  let last = '';
  for (;;) {
    const r = await fn();
    if (r === true) return;
    if (typeof r === 'string') last = r;
    if (Date.now() > end) throw new Error(`${what}: not reached within ${deadlineMs} ms${last ? `: ${last}` : ''}${describe ? `\n${describe()}` : ''}`);
    await delay(30);
  }
}

function shellQuote(s) {
  return `'${String(s).replace(/'/g, `'\\''`)}'`;
}

// The host's files: a caller with two hours left and a name, the status bar
// on its first page so that the consoles show it too.
function writeHostFiles(dir) {
  const exitinfo = Buffer.alloc(2363);
  exitinfo.writeUInt16LE(38400, 0);
  exitinfo.writeUInt8(10, 241);
  exitinfo.write('Jan Jansen', 242, 'latin1');
  exitinfo.writeUInt16LE(100, 691);
  exitinfo.writeUInt16LE(120, 1293);
  exitinfo.writeUInt8(1, 1156);
  exitinfo.writeUInt8(1, 2263); // status bar page 1
  fs.writeFileSync(path.join(dir, 'EXITINFO.BBS'), exitinfo);
  const config = Buffer.alloc(6331);
  config.writeUInt16LE(900, 1479);
  config.writeUInt8(15, 1524);
  config.writeUInt8(1, 1525);
  // The node files (USERDOES.<n>) in the door's directory.
  const system = dir.replace(/\//g, '\\');
  config.writeUInt8(system.length, 3027);
  config.write(system, 3028, 'latin1');
  fs.writeFileSync(path.join(dir, 'CONFIG.RA'), config);
}

// One sysop console: a tmux session of its own, 80 x 25, on one server.
class ConsolePane {
  constructor(server, name) {
    this.server = server;
    this.name = name;
  }

  run(args) {
    return execFileSync('tmux', ['-u', '-L', this.server.socket, ...args], {
      encoding: 'utf8',
      env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' },
      timeout: DEADLINE_MS,
    });
  }

  start(sock) {
    const cmd = `${shellQuote(consoleTool)} ${shellQuote(sock)}`;
    this.run(['-f', this.server.conf, 'new-session', '-d', '-s', this.name, '-x', '80', '-y', '25', cmd]);
    this.run(['set-option', '-t', this.name, 'remain-on-exit', 'on']);
    this.consolePid = this.pid();
  }

  // The same pane, the console started in it again.
  restart(sock) {
    this.run(['respawn-pane', '-k', '-t', this.name, `${shellQuote(consoleTool)} ${shellQuote(sock)}`]);
    this.consolePid = this.pid();
  }

  screen() {
    return parseTmuxCapture(this.run(['capture-pane', '-p', '-e', '-N', '-t', this.name]));
  }

  text() {
    return this.run(['capture-pane', '-p', '-t', this.name]);
  }

  dead() {
    return this.run(['display-message', '-p', '-t', this.name, '#{pane_dead}']).trim() === '1';
  }

  // The console's process (the pane's), as it was started last.
  pid() {
    return Number(this.run(['display-message', '-p', '-t', this.name, '#{pane_pid}']).trim());
  }

  // The console's process has ended, with status 0 where tmux tells. (What a
  // console prints just before it ends may not reach the pane: tmux can
  // stop reading a pane whose process has gone.)
  endedWell() {
    return this.ended() && !/Pane is dead \(status [1-9]|signal/.test(this.text());
  }

  ended() {
    try {
      const stat = fs.readFileSync(`/proc/${this.consolePid}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'Z';
    } catch {
      return true;
    }
  }

  type(text) {
    const hex = [...Buffer.from(text, 'latin1')].map((b) => b.toString(16).padStart(2, '0'));
    this.run(['send-keys', '-t', this.name, '-H', ...hex]);
  }

  key(name) {
    this.run(['send-keys', '-t', this.name, name]);
  }
}

// A door on the caller's pty (socat bridges the pty to the caller's TCP
// server), with the consoles' tmux server beside it.
class Rig {
  static async start({ args = ['/B38400', '/P1', '/N1'], env = {} } = {}) {
    const r = new Rig();
    r.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-console-'));
    r.work = path.join(r.dir, 'door');
    r.run = path.join(r.dir, 'run');
    fs.mkdirSync(r.work);
    fs.mkdirSync(r.run, { mode: 0o700 });
    writeHostFiles(r.work);
    r.door = path.join(r.work, 'vexochat');
    fs.copyFileSync(binary, r.door);
    fs.chmodSync(r.door, 0o755);
    fs.writeFileSync(path.join(r.work, 'Macro.lst'), 'ZQXUNTYPED\r\nnever typed by a test\r\n', 'binary');
    r.sock = path.join(r.run, 'vexochat-node1.sock');
    r.socket = `vexo-console-${process.pid}-${Math.random().toString(36).slice(2, 8)}`;
    r.conf = path.join(r.dir, 'tmux.conf');
    fs.writeFileSync(r.conf, 'set -g status off\nset -g default-terminal tmux-256color\nset -g history-limit 0\n');
    r.panes = [];
    r.caller = new Caller();
    await r.caller.listen();
    const tty = path.join(r.dir, 'ttyV0');
    r.socatLog = '';
    r.socat = spawn('socat', ['-d', '-d', `pty,raw,echo=0,wait-slave,link=${tty}`, `tcp:127.0.0.1:${r.caller.port}`], { stdio: ['ignore', 'ignore', 'pipe'] });
    r.socat.stderr.on('data', (d) => { r.socatLog += d.toString(); });
    await until('socat to make the pty', () => fs.existsSync(tty));
    r.startDoor(tty, args, env);
    await until('the door to reach the caller', () => !!r.caller.sock, DEADLINE_MS, () => r.describe());
    await until('the console socket', () => fs.existsSync(r.sock), DEADLINE_MS, () => r.describe());
    return r;
  }

  startDoor(tty, args, env) {
    const fd = fs.openSync(tty, 'r+');
    this.errFile = path.join(this.dir, 'door.err');
    const err = fs.openSync(this.errFile, 'w');
    this.exit = null;
    // A session of its own, no terminal but the caller's line.
    this.proc = spawn(this.door, args, {
      cwd: this.work,
      stdio: [fd, fd, err],
      detached: true,
      env: { ...process.env, RA: this.work, VEXOCHAT_LINK: 'stdio', XDG_RUNTIME_DIR: this.run, VEXOCHAT_CONSOLE: '', ...env },
    });
    this.proc.on('exit', (code, signal) => { this.exit = { code, signal }; });
    fs.closeSync(fd);
    fs.closeSync(err);
  }

  pane(name) {
    const p = new ConsolePane(this, name);
    p.start(this.sock);
    this.panes.push(p);
    return p;
  }

  describe() {
    const err = fs.existsSync(this.errFile ?? '') ? fs.readFileSync(this.errFile, 'utf8') : '';
    return `door: ${this.exit ? JSON.stringify(this.exit) : 'running'}; its standard error: ${err}\nsocat: ${this.socatLog.slice(-400)}`;
  }

  // Rows 1 to 24 of a console alike with the caller's screen, and `checks`
  // holding on both.
  async alike(what, pane, checks = []) {
    await until(what, async () => screensAlike(pane.screen(), await this.caller.screen(), checks, ['console', 'caller']),
      DEADLINE_MS, () => `${pane.screen().dump(`console ${pane.name}`, [1, 25])}\n${this.describe()}`);
  }

  // Two consoles show the very same 25 rows.
  async sameConsoles(a, b) {
    await until(`consoles ${a.name} and ${b.name} alike`, () => {
      const diffs = diffScreens(a.screen(), b.screen(), { rows: [1, 25] });
      return diffs.length === 0 ? true : `they differ: ${describeDiffs(diffs, a.screen(), b.screen())}`;
    });
  }

  async waitExit() {
    await until('the door to end', () => this.exit !== null, DEADLINE_MS, () => this.describe());
    return this.exit;
  }

  async stop() {
    if (this.exit === null) {
      this.proc.kill('SIGKILL');
      await until('the door to go', () => this.exit !== null);
    }
    try {
      execFileSync('tmux', ['-L', this.socket, 'kill-server'], { stdio: 'ignore', timeout: DEADLINE_MS });
    } catch {
      // no server
    }
    this.caller.stop();
    if (this.socat.exitCode === null) this.socat.kill();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

async function withRig(opts, body) {
  const r = await Rig.start(opts);
  try {
    await body(r);
  } finally {
    await r.stop();
  }
}

// The caller's bytes since `from` hold nothing but the title bar's own
// animation (row 13), which a joke may start at any time.
function onlyTitleBar(bytes) {
  const text = bytes.toString('latin1');
  const moves = [...text.matchAll(/\x1b\[(\d+);(\d+)[Hf]/g)].map((m) => Number(m[1]));
  if (text.length === 0) return true;
  if (moves.length && moves.every((row) => row === 13) && !text.includes('\x1b[2J')) return true;
  return `the caller was sent ${escapeBytes(bytes.subarray(0, 200))}`;
}

const statusBar = (screen) => (screen.text(25, 1, 2) === 'T:' && screen.text(25).includes('Jan Jansen') ? true : `row 25 reads |${screen.text(25)}|`);

test('consoles attach, type, detach and come back while the caller chats', async () => {
  await withRig({}, async (r) => {
    const err = fs.readFileSync(r.errFile, 'utf8');
    assert.ok(err.includes(r.sock), `the door names its socket on standard error: ${err}`);
    assert.equal(fs.statSync(r.sock).mode & 0o777, 0o600);

    const one = r.pane('one');
    await r.alike('the chat screen on the console and the caller', one, [titleBarDrawn()]);
    await until('the status bar on the console', () => statusBar(one.screen()));

    // The list of nodes: this one, running, with its caller and what the
    // host says the caller does.
    const record = Buffer.alloc(214);
    record.writeUInt8(10, 0);
    record.write('Jan Jansen', 1, 'latin1');
    record.writeUInt8(3, 101); // in a door
    fs.writeFileSync(path.join(r.work, 'USERON.BBS'), record);
    const listed = () => execFileSync(consoleTool, ['--list'], { env: { ...process.env, XDG_RUNTIME_DIR: r.run, RA: r.work, VEXOCHAT_CONSOLE: '' }, timeout: DEADLINE_MS }).toString();
    let list = listed();
    assert.match(list, new RegExp(`^1 +running +Jan Jansen +In a door +${r.sock}$`, 'm'), list);
    // What the node's activity file says, once there is one, goes first.
    fs.writeFileSync(path.join(r.work, 'USERDOES.1'), 'Chatting in VexoChat\r\n');
    list = listed();
    assert.match(list, new RegExp(`^1 +running +Jan Jansen +Chatting in VexoChat +${r.sock}$`, 'm'), list);

    one.type('hello from afar');
    await r.alike('the sysop typing from the console', one, [textAt(SYSOP.top, SYSOP.left, 'hello from afar', { fg: SYSOP.colour })]);
    r.caller.send('hi sysop');
    await r.alike('the caller typing', one, [textAt(CALLER.top, CALLER.left, 'hi sysop', { fg: CALLER.colour })]);

    // A second console, midway: the same screen, status bar included; the
    // caller is sent nothing for it.
    let mark = r.caller.allBytes().length;
    const two = r.pane('two');
    await r.sameConsoles(one, two);
    await delay(300);
    assert.equal(onlyTitleBar(r.caller.allBytes().subarray(mark)), true);

    two.type(' and me');
    await r.alike('the second console typing', one, [textAt(SYSOP.top, SYSOP.left, 'hello from afar and me', { fg: SYSOP.colour })]);
    await r.sameConsoles(one, two);

    // The first detaches: the door goes on, the other console with it.
    mark = r.caller.allBytes().length;
    one.key('C-]');
    await until('the first console to detach', () => one.endedWell());
    assert.equal(onlyTitleBar(r.caller.allBytes().subarray(mark)), true);
    assert.equal(r.exit, null);
    r.caller.send('\rstill there?');
    await r.alike('the chat without the first console', two, [textAt(CALLER.top + 1, CALLER.left, 'still there?', { fg: CALLER.colour })]);

    // And comes back to the screen as it stands.
    one.restart(r.sock);
    await r.alike('the first console back', one, [textAt(CALLER.top + 1, CALLER.left, 'still there?', { fg: CALLER.colour })]);
    await until('the status bar on the console again', () => statusBar(one.screen()));
    await r.sameConsoles(one, two);

    // Closing a console's terminal detaches it too.
    const twoPid = two.consolePid;
    two.run(['kill-session', '-t', 'two']);
    await until('the closed console to end', () => two.ended());
    r.caller.send(' ok');
    await r.alike("the chat after a console's terminal closed", one, [textAt(CALLER.top + 1, CALLER.left, 'still there? ok', { fg: CALLER.colour })]);
    assert.equal(r.exit, null, `the door went with console ${twoPid}`);
    const three = r.pane('three');
    await r.sameConsoles(one, three);

    // ESC from the caller ends it; the consoles hear of it.
    r.caller.send('\x1b');
    const exit = await r.waitExit();
    assert.deepEqual(exit, { code: 0, signal: null });
    // The consoles hear of it and end by themselves.
    await until('the consoles to end with the door', () => [one, three].every((p) => p.endedWell()), DEADLINE_MS,
      () => [one, three].map((p) => `console ${p.name}:\n${p.text()}`).join('\n'));
    assert.equal(fs.existsSync(r.sock), false, 'the socket is removed');
  });
});

test('a page reaches the sysop through the page command and an attached console answers it', async () => {
  const rec = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-page-cmd-'));
  const script = path.join(rec, 'page.sh');
  const out = path.join(rec, 'page.env');
  fs.writeFileSync(script, `#!/bin/sh\nenv | grep -E '^VEXOCHAT_PAGE_(NAME|NODE|REASON)=' | sort > ${shellQuote(`${out}.part`)}\necho "args: $#" >> ${shellQuote(`${out}.part`)}\nmv ${shellQuote(`${out}.part`)} ${shellQuote(out)}\n`);
  fs.chmodSync(script, 0o755);
  try {
    await withRig({ args: ['/B38400', '/P1', '/N1', '/R'], env: { VEXOCHAT_PAGE_COMMAND: script } }, async (r) => {
      // Nobody attached: the caller types a reason and pages.
      await until('the prompt at the caller', async () => ((await r.caller.screen()).text(14, 26, 28) === 'Type Here yar reason man ;-)' ? true : 'no prompt'));
      r.caller.send('my upload $(broke); `rm`\r');
      await until('the page command to run', () => fs.existsSync(out), DEADLINE_MS, () => r.describe());
      assert.equal(fs.readFileSync(out, 'utf8'), [
        'VEXOCHAT_PAGE_NAME=Jan Jansen',
        'VEXOCHAT_PAGE_NODE=1',
        'VEXOCHAT_PAGE_REASON=my upload $(broke); `rm`',
        'args: 0',
        '',
      ].join('\n'));
      // The sysop attaches during the page and answers with Enter.
      const one = r.pane('one');
      await until('the page on the console', () => {
        const s = one.screen();
        return s.text(20, 30, 20).includes('[') && s.text(16, 15, 24) === 'my upload $(broke); `rm`' ? true : `row 20 |${s.text(20)}| row 16 |${s.text(16)}|`;
      });
      one.key('Enter');
      await r.alike('the chat after the answer', one, [titleBarDrawn()]);
      assert.ok(!(await r.caller.screen()).text(20).includes(PAGING));
      r.caller.send('\x1b');
      assert.deepEqual(await r.waitExit(), { code: 0, signal: null });
    });
  } finally {
    fs.rmSync(rec, { recursive: true, force: true });
  }
});

// A promise that settles within the deadline, or a failure naming it.
function within(promise, what, ms = DEADLINE_MS) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: not within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function connect(sock) {
  return within(new Promise((resolve, reject) => {
    const c = net.createConnection({ path: sock });
    c.once('connect', () => resolve(c));
    c.once('error', reject);
  }), `a connection to ${sock}`);
}

function closed(c, what) {
  return within(new Promise((resolve) => {
    if (c.destroyed) resolve();
    c.once('close', resolve);
  }), what);
}

test('garbage, half messages, consoles that never read and a thousand connects leave the door going', async () => {
  await withRig({}, async (r) => {
    const one = r.pane('one');
    await r.alike('the chat screen', one, [titleBarDrawn()]);
    const mark = r.caller.allBytes().length;

    // Random bytes: the door lets that console go.
    let seed = 1234;
    const junk = Buffer.alloc(4096);
    for (let i = 0; i < junk.length; i++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      junk[i] = seed >>> 24;
    }
    const noisy = await connect(r.sock);
    noisy.on('error', () => {});
    noisy.resume(); // reads, so that the door's hang-up is seen
    noisy.write(junk);
    await closed(noisy, 'the door letting go of a console that sent random bytes');

    // Half a key message, left hanging; and one that never reads.
    const half = await connect(r.sock);
    half.on('error', () => {});
    half.write(Buffer.from([1, 0x4b]));
    const sleeper = await connect(r.sock);
    sleeper.on('error', () => {});
    sleeper.pause();

    // A thousand connects in a row, each gone at once.
    // (A console that finds the door's queue full tries again, as
    // vexochat-console's user would.)
    for (let i = 0; i < 1000; i++) {
      let c;
      // A door starved of the processor may keep its queue full a while:
      // the retries are bounded by time, not by a count.
      const end = Date.now() + DEADLINE_MS;
      while (!c) {
        try {
          c = await connect(r.sock);
        } catch (e) {
          if (e.code !== 'EAGAIN' || Date.now() > end) throw e;
          await delay(5);
        }
      }
      c.on('error', () => {});
      c.destroy();
    }

    // Nothing of it reached the caller, and the chat goes on for both sides.
    assert.equal(onlyTitleBar(r.caller.allBytes().subarray(mark)), true);
    one.type('through it all');
    r.caller.send('me too');
    await r.alike('the chat after the abuse', one, [
      textAt(SYSOP.top, SYSOP.left, 'through it all', { fg: SYSOP.colour }),
      textAt(CALLER.top, CALLER.left, 'me too', { fg: CALLER.colour }),
    ]);
    half.destroy();
    sleeper.destroy();

    // A door killed outright leaves its socket; the next door on the node
    // replaces it. Something else at the path is refused with a clear word.
    r.proc.kill('SIGKILL');
    await r.waitExit();
    assert.ok(fs.lstatSync(r.sock).isSocket(), 'the killed door left its socket');
  });
});

test('a stale socket is replaced; anything else at the path is refused and the door goes on without a console', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-console-path-'));
  try {
    fs.mkdirSync(path.join(dir, 'door'));
    writeHostFiles(path.join(dir, 'door'));
    const door = path.join(dir, 'door', 'vexochat');
    fs.copyFileSync(binary, door);
    fs.chmodSync(door, 0o755);
    fs.writeFileSync(path.join(dir, 'door', 'Macro.lst'), 'ZQXUNTYPED\r\nnever typed by a test\r\n', 'binary');
    let child = null;
    const runDoor = (sockPath, extraEnv = {}) => new Promise((resolve) => {
      const p = spawn(door, ['/L', '/N1'], {
        cwd: path.join(dir, 'door'),
        stdio: ['ignore', 'ignore', 'pipe'],
        env: { ...process.env, RA: path.join(dir, 'door'), VEXOCHAT_CONSOLE: `unix:${sockPath}`, VEXOCHAT_LINK: '', ...extraEnv },
      });
      child = p;
      let err = '';
      p.stderr.on('data', (d) => { err += d; });
      p.on('exit', (code) => resolve({ code, err }));
      p.errText = () => err;
    });

    // What stands at the path is refused and left as it was, and the door
    // goes on without a console (the sysop's console never stops the
    // chat), saying why on standard error; SIGTERM then ends it.
    const refusedRun = async (sockPath, what, reason) => {
      let ended = null;
      const run = runDoor(sockPath);
      run.then((r) => { ended = r; });
      await until(`the door to say why it has no console (${what})`, () => {
        if (ended) return `the door ended with ${ended.code}: ${ended.err}`;
        return reason.test(child.errText()) ? true : `standard error: ${child.errText()}`;
      });
      assert.match(child.errText(), /no local console: .*the door goes on without one/);
      child.kill('SIGTERM');
      const r = await within(run, `the door without a console (${what}) to end on SIGTERM`);
      assert.equal(r.code, 0, r.err);
    };

    // A plain file at the path.
    const file = path.join(dir, 'node1.sock');
    fs.writeFileSync(file, 'mine');
    await refusedRun(file, 'a plain file', /exists and is not a socket/);
    assert.equal(fs.readFileSync(file, 'utf8'), 'mine');

    // A directory anybody may write to.
    const open = path.join(dir, 'open');
    fs.mkdirSync(open);
    fs.chmodSync(open, 0o777);
    await refusedRun(path.join(open, 'node1.sock'), 'an open directory', /writable by others and not sticky/);
    assert.equal(fs.existsSync(path.join(open, 'node1.sock')), false);

    // A stale socket: replaced; the door runs (a local chat, ended by a
    // console's ESC).
    const stale = path.join(dir, 'stale.sock');
    const holder = spawn(process.execPath, ['-e', "require('net').createServer().listen(process.argv[1], () => console.log('up'))", stale], { stdio: ['ignore', 'pipe', 'ignore'] });
    await within(new Promise((resolve) => holder.stdout.once('data', resolve)), 'a socket for the stale one');
    holder.kill('SIGKILL');
    await within(new Promise((resolve) => holder.once('exit', resolve)), 'the socket holder to die');
    assert.ok(fs.lstatSync(stale).isSocket());
    let early = null;
    const running = runDoor(stale);
    running.then((r) => { early = r; });
    await until('the door to listen on the old path', async () => {
      if (early) return `the door ended with ${early.code}: ${early.err}`;
      try {
        const c = await connect(stale);
        c.destroy();
        return true;
      } catch {
        return 'not yet';
      }
    });
    const c = await connect(stale);
    c.on('error', () => {});
    c.write(Buffer.from([1, 0x4b, 27, 0]));
    const ended = await within(running, 'the door on the stale path to end after ESC');
    assert.equal(ended.code, 0, ended.err);
    assert.equal(fs.existsSync(stale), false);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
