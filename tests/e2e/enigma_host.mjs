// A real BBS host for the end-to-end tests: ENiGMA½ as the shared host
// directory ships it, installed once under the build directory, configured
// by the test (its own boards, menus and door entries, in a scratch
// directory), started on a free loopback port as a given user, and a telnet
// caller that logs in to it the way a person's terminal program does.
//
// The door entries come from the README's own recipe for this host: its
// HJSON entry and its socket script, with the program's path moved to
// where the test installed the door.

import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import xterm from '@xterm/headless';

import { HERE, escapeBytes, remoteDecode, terminalScreen } from './chat_harness.mjs';
import { until as untilSync } from './host_dir.mjs';

const { Terminal } = xterm;

export const REPO = path.resolve(HERE, '..', '..');
// The host is Node.js and slow to come up on a loaded machine.
export const HOST_START_DEADLINE_MS = 180000;

// The harness's wait, with a report that may take its time (the caller's
// screen is read asynchronously).
// What the check itself throws goes up as it is.
export async function until(what, fn, deadlineMs, describe) {
  const check = async () => {
    try {
      return await fn();
    } catch (e) {
      e.fromCheck = true;
      throw e;
    }
  };
  try {
    return await untilSync(what, check, deadlineMs);
  } catch (e) {
    if (e.fromCheck) throw e;
    throw new Error(describe ? `${e.message}\n${await describe()}` : e.message);
  }
}

// ---------------------------------------------------------------------------
// Finding and installing the host

// The shared directory sits beside the project's checkout; a worktree's
// checkout finds it beside the main one.
export function hostSources() {
  const candidates = [];
  if (process.env.VEXO_SHARED_DIR) candidates.push(process.env.VEXO_SHARED_DIR);
  candidates.push(path.join(REPO, '..', 'shared'));
  try {
    const common = execFileSync('git', ['-C', REPO, 'rev-parse', '--path-format=absolute', '--git-common-dir'], {
      encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
    }).trim();
    candidates.push(path.join(path.dirname(common), '..', 'shared'));
  } catch {
    // not a git checkout
  }
  for (const c of candidates) {
    const dir = path.join(c, 'hosts', 'enigma');
    if (fs.existsSync(path.join(dir, 'setup'))) return fs.realpathSync(dir);
  }
  return null;
}

// {dir} once the host is installed in `dir`, or {skip: why}. A failed
// install that is not for want of the network throws.
export function installHost(sources, dir) {
  const r = spawnSync('bash', [path.join(HERE, 'install-enigma-host'), sources, dir], {
    encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'],
  });
  if (r.status === 0) return { dir: r.stdout.trim().split('\n').pop() };
  if (r.status === 77) return { skip: r.stdout.trim().replace(/^skipped: /, '') };
  throw new Error(`installing the host failed (exit ${r.status}):\n${r.stdout}${r.stderr}`);
}

// ---------------------------------------------------------------------------
// The README's recipe

// The README's section on this host: its HJSON entries (by name) and its
// shell scripts, with /usr/bin and /usr/local/bin moved to `bin`.
export function readmeRecipe(hostDir, bin) {
  const text = fs.readFileSync(path.join(REPO, 'README.md'), 'utf8');
  const start = text.search(/^### ENiGMA½\s*$/m);
  if (start < 0) throw new Error('the README has no section "### ENiGMA½"');
  const rest = text.slice(text.indexOf('\n', start) + 1);
  const end = rest.search(/^##+ /m);
  const section = end < 0 ? rest : rest.slice(0, end);
  const hjson = createRequire(path.join(hostDir, 'package.json'))('hjson');
  const move = (s) => s.replace(/\/usr(?:\/local)?\/bin\//g, `${bin}/`);
  const entries = {};
  for (const m of section.matchAll(/```hjson\n([\s\S]*?)```/g)) Object.assign(entries, hjson.parse(move(m[1])));
  const scripts = [...section.matchAll(/```sh\n([\s\S]*?)```/g)].map((m) => move(m[1]));
  return { section, entries, scripts };
}

// ---------------------------------------------------------------------------
// Users

// The uid and gid of a user, from the password file.
export function userIds(name) {
  for (const line of fs.readFileSync('/etc/passwd', 'utf8').split('\n')) {
    const f = line.split(':');
    if (f[0] === name) return { name, uid: Number(f[2]), gid: Number(f[3]), home: f[5] };
  }
  return null;
}

// An ordinary user for the host to run as: made when missing (as root).
// Returns the user, or {skip: why}.
export function ordinaryUser(name) {
  if (process.getuid() !== 0) {
    const u = userIds(process.env.USER ?? '') ?? { name: String(process.getuid()), uid: process.getuid(), gid: process.getgid(), home: process.env.HOME ?? '/' };
    return { ...u, uid: process.getuid(), gid: process.getgid(), self: true };
  }
  if (!fs.existsSync('/usr/bin/setpriv')) return { skip: 'setpriv (util-linux) is not installed' };
  let u = userIds(name);
  if (!u) {
    const r = spawnSync('useradd', ['--system', '--user-group', '--no-create-home', '--home-dir', '/nonexistent', '--shell', '/usr/sbin/nologin', name], { encoding: 'utf8' });
    u = userIds(name);
    if (!u) return { skip: `no user ${name} could be made (useradd: ${(r.stderr || r.error?.message || '').trim()})` };
    u.made = true;
  }
  return u;
}

// Removes a user that ordinaryUser made, and the directory of its own that
// the door made under /tmp for want of a home.
export function removeUser(user) {
  if (!user?.made) return;
  spawnSync('userdel', [user.name], { stdio: 'ignore' });
  fs.rmSync(`/tmp/vexochat-${user.uid}`, { recursive: true, force: true });
}

// The command line that runs `argv` as `user` (nothing when it is us).
export function asUser(user, argv) {
  if (!user || user.self || user.uid === process.getuid()) return argv;
  return ['/usr/bin/setpriv', `--reuid=${user.uid}`, `--regid=${user.gid}`, '--init-groups', '--', ...argv];
}

// ---------------------------------------------------------------------------
// Processes

function readStat(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const after = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { state: after[0], ppid: Number(after[1]) };
  } catch {
    return null;
  }
}

// A process that has not ended (a zombie has).
export function alive(pid) {
  const st = readStat(pid);
  return !!st && st.state !== 'Z' && st.state !== 'X';
}

// Live processes whose program is `exe`.
export function processesOf(exe) {
  const out = [];
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      if (fs.readlinkSync(`/proc/${p}/exe`) !== exe) continue;
    } catch {
      continue;
    }
    if (alive(p)) out.push(Number(p));
  }
  return out;
}

// A process's environment as {name: value}.
export function environOf(pid) {
  const env = {};
  for (const kv of fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0')) {
    if (!kv) continue;
    const i = kv.indexOf('=');
    env[kv.slice(0, i)] = kv.slice(i + 1);
  }
  return env;
}

// A loopback port nothing listens on now.
export async function freePort() {
  const s = net.createServer();
  await new Promise((resolve) => s.listen(0, '127.0.0.1', resolve));
  const { port } = s.address();
  await new Promise((resolve) => s.close(resolve));
  return port;
}

// ---------------------------------------------------------------------------
// The host

export class EnigmaHost {
  // `root`: a fresh directory of the test's; the host's configuration and
  // its scratch directories go under it, owned by `user`. `menus`: the menu
  // file's menus after login (the first is where login leads).
  // `env`: more of the host's environment (a sysop's session has its own
  // runtime directory, a daemon none).
  constructor({ hostDir, root, user, menus, prompts = {}, env = {} }) {
    Object.assign(this, { hostDir, root, user, menus, prompts, extraEnv: env });
    this.conf = path.join(root, 'config');
    this.scratch = path.join(root, 'scratch');
    this.output = '';
  }

  chown(p) {
    if (this.user && !this.user.self) fs.chownSync(p, this.user.uid, this.user.gid);
  }

  writeConfig() {
    const s = (d) => path.join(this.scratch, d) + '/';
    for (const d of [this.conf, path.join(this.conf, 'menus'), this.scratch, s('db'), s('db/mods'), s('logs'), s('drop'), s('misc'), s('tmp')]) {
      fs.mkdirSync(d, { recursive: true });
      this.chown(d);
    }
    const config = {
      general: { boardName: 'Test Board', menuFile: path.join(this.conf, 'menus', 'test.hjson') },
      paths: { db: s('db'), modsDb: s('db/mods'), logs: s('logs'), dropFiles: s('drop'), misc: s('misc') },
      loginServers: {
        telnet: { port: this.port, address: '127.0.0.1', enabled: true, firstMenu: 'telnetConnected' },
        ssh: { enabled: false },
      },
      messageConferences: {
        local_general: { name: 'Local', desc: 'Local', default: true, areas: { general: { name: 'General', desc: 'General', default: true } } },
      },
    };
    const first = Object.keys(this.menus)[0];
    const menus = {
      telnetConnected: { desc: 'Connected', next: 'login' },
      login: {
        desc: 'Login',
        art: 'USERLOG',
        next: first,
        form: {
          0: {
            mci: {
              ET1: { argName: 'username', focus: true, maxLength: 30 },
              ET2: { argName: 'password', password: true, submit: true, maxLength: 30 },
            },
            submit: { '*': [{ value: { password: null }, action: '@systemMethod:login' }] },
          },
        },
      },
      ...this.menus,
      logoff: { desc: 'Log off', next: '@systemMethod:logoff' },
    };
    fs.writeFileSync(path.join(this.conf, 'config.hjson'), JSON.stringify(config, null, 2));
    fs.writeFileSync(path.join(this.conf, 'menus', 'test.hjson'), JSON.stringify({ menus, prompts: this.prompts }, null, 2));
  }

  // The environment of a host daemon (no XDG_RUNTIME_DIR, nothing of the
  // test's own) with `env` added; its temporary files (it makes some of its
  // own) in the scratch directory.
  env() {
    const home = this.user && !this.user.self ? this.user.home : process.env.HOME ?? '/';
    const name = this.user?.name ?? process.env.USER ?? '';
    return {
      PATH: '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin', HOME: home, LANG: 'C.UTF-8',
      USER: name, LOGNAME: name, TMPDIR: path.join(this.scratch, 'tmp'), ...this.extraEnv,
    };
  }

  // Runs one of the host's own programs (the user maker) to its end.
  runTool(argv) {
    const r = spawnSync(asUser(this.user, argv)[0], asUser(this.user, argv).slice(1), {
      cwd: this.hostDir, env: this.env(), encoding: 'utf8', timeout: HOST_START_DEADLINE_MS,
    });
    if (r.status !== 0) throw new Error(`${argv.join(' ')} failed (${r.status ?? r.signal ?? r.error?.message}):\n${r.stdout}${r.stderr}`);
    return r.stdout;
  }

  // The sysop user Sam Sysop / secret123, with the host's own modules.
  makeUser() {
    const tool = path.join(this.hostDir, 'mkuser.js');
    if (!fs.existsSync(tool)) throw new Error(`no ${tool}`);
    return this.runTool(['node', tool, '--config', `${this.conf}/`]);
  }

  async start() {
    this.port = await freePort();
    this.writeConfig();
    this.makeUser();
    const argv = asUser(this.user, ['node', path.join(this.hostDir, 'main.js'), '--config', `${this.conf}/`]);
    this.proc = spawn(argv[0], argv.slice(1), { cwd: this.hostDir, env: this.env(), stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    this.proc.stdout.on('data', (d) => { this.output += d.toString(); });
    this.proc.stderr.on('data', (d) => { this.output += d.toString(); });
    this.proc.on('exit', (code, signal) => { this.exited = signal ? `signal ${signal}` : `code ${code}`; });
    this.onExit = () => this.kill();
    process.once('exit', this.onExit);
    const began = Date.now();
    await until('the host to listen for telnet callers', async () => {
      if (this.exited) throw new Error(`the host ended (${this.exited}) before it listened:\n${this.output}\n${this.logTail()}`);
      return (await canConnect(this.port)) ? true : 'not yet';
    }, HOST_START_DEADLINE_MS, () => `${this.output}\n${this.logTail()}`);
    this.startMs = Date.now() - began;
  }

  // The host's own log (JSON lines), the last `n` lines.
  logTail(n = 40) {
    const f = path.join(this.scratch, 'logs', 'enigma-bbs.log');
    if (!fs.existsSync(f)) return '(no host log)';
    return fs.readFileSync(f, 'utf8').trimEnd().split('\n').slice(-n).map((l) => {
      try {
        const j = JSON.parse(l);
        const extra = Object.fromEntries(Object.entries(j).filter(([k]) => !['name', 'hostname', 'pid', 'level', 'msg', 'time', 'v', 'nodeId', 'sessionId'].includes(k)));
        return `host log: ${j.msg} ${JSON.stringify(extra)}`;
      } catch {
        return `host log: ${l}`;
      }
    }).join('\n');
  }

  // The host's log records with `msg` matching.
  logRecords(re) {
    const f = path.join(this.scratch, 'logs', 'enigma-bbs.log');
    if (!fs.existsSync(f)) return [];
    return fs.readFileSync(f, 'utf8').split('\n').filter(Boolean).map((l) => {
      try {
        return JSON.parse(l);
      } catch {
        return { msg: l };
      }
    }).filter((j) => re.test(j.msg ?? ''));
  }

  kill() {
    if (!this.proc || this.exited) return;
    try {
      process.kill(-this.proc.pid, 'SIGKILL');
    } catch {
      // gone
    }
  }

  async stop() {
    if (this.onExit) process.removeListener('exit', this.onExit);
    if (!this.proc || this.exited) return;
    try {
      process.kill(-this.proc.pid, 'SIGTERM');
    } catch {
      return;
    }
    const end = Date.now() + 20000;
    while (!this.exited && Date.now() < end) await delay(50);
    this.kill();
  }
}

function canConnect(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });
}

// ---------------------------------------------------------------------------
// The caller

const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
const TTYPE = 24, NAWS = 31, ECHO = 1, SGA = 3, BINARY = 0;

// A telnet terminal program of 80 x 25: it says its terminal type
// (`ttype`: "ansi" for a code page 437 terminal, "xterm" for a UTF-8 one)
// and size when asked, agrees to the host's echo and go-ahead, sends Enter
// as CR NUL, and shows what arrives in a headless xterm.
export class TelnetCaller {
  constructor({ port, ttype = 'ansi', utf8 = false }) {
    Object.assign(this, { port, ttype, utf8 });
    this.term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true, scrollback: 0 });
    this.term.onData((d) => this.write(Buffer.from(d, 'binary')));
    this.parse = new TelnetCommands((cmd, opt) => this.negotiate(cmd, opt), (opt, data) => this.subnegotiate(opt, data));
    this.chunks = [];
    this.closed = false;
  }

  async connect() {
    this.sock = net.connect(this.port, '127.0.0.1');
    this.sock.on('data', (b) => {
      this.chunks.push(b);
      const data = this.parse.feed(b);
      this.term.write(this.utf8 ? new Uint8Array(data) : remoteDecode(data));
    });
    this.sock.on('close', () => {
      this.closed = true;
    });
    this.sock.on('error', () => {});
    await new Promise((resolve, reject) => {
      this.sock.once('connect', resolve);
      this.sock.once('error', reject);
    });
  }

  negotiate(cmd, opt) {
    if (cmd === DO) {
      const yes = [TTYPE, NAWS, SGA, BINARY].includes(opt);
      this.raw([IAC, yes ? WILL : WONT, opt]);
      if (opt === NAWS) this.raw([IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE]);
    } else if (cmd === WILL) {
      this.raw([IAC, [ECHO, SGA, BINARY].includes(opt) ? DO : DONT, opt]);
    }
  }

  subnegotiate(opt, data) {
    if (opt === TTYPE && data[0] === 1) this.raw([IAC, SB, TTYPE, 0, ...Buffer.from(this.ttype), IAC, SE]);
  }

  raw(bytes) {
    if (this.sock && !this.sock.destroyed) this.sock.write(Buffer.from(bytes));
  }

  // Bytes as the terminal sends them: IAC doubled.
  write(buf) {
    const out = [];
    for (const b of buf) {
      out.push(b);
      if (b === IAC) out.push(IAC);
    }
    this.raw(out);
  }

  // Text (ASCII, or UTF-8 for a UTF-8 terminal); "\r" is Enter, sent as
  // telnet's CR NUL.
  type(text) {
    const bytes = this.utf8 ? Buffer.from(text, 'utf8') : Buffer.from(text, 'latin1');
    const out = [];
    for (const b of bytes) {
      out.push(b);
      if (b === 13) out.push(0);
    }
    this.write(Buffer.from(out));
  }

  async screen() {
    await new Promise((resolve) => this.term.write('', resolve));
    return terminalScreen(this.term);
  }

  async text() {
    const s = await this.screen();
    return Array.from({ length: 25 }, (_, i) => s.text(i + 1).replace(/\s+$/, '')).join('\n');
  }

  bytes() {
    return Buffer.concat(this.chunks);
  }

  async waitText(what, needle, deadlineMs, describe) {
    return until(what, async () => ((await this.text()).includes(needle) ? true : 'not yet'), deadlineMs, describe);
  }

  async describe() {
    return `the caller's screen:\n${(await this.text()).split('\n').map((l, i) => `  ${String(i + 1).padStart(2)}|${l}`).join('\n')}\n` +
      `the caller's last bytes: ${escapeBytes(this.bytes().subarray(-400))}`;
  }

  hangUp() {
    if (this.sock) this.sock.destroy();
  }

  close() {
    this.hangUp();
    this.term.dispose();
  }
}

// Telnet's commands out of the bytes from the host, resumably; the data is
// returned, negotiations and subnegotiations go to the callbacks.
class TelnetCommands {
  constructor(onCommand, onSub) {
    Object.assign(this, { onCommand, onSub });
    this.state = 'data';
    this.sub = [];
  }

  feed(b) {
    const out = [];
    for (const x of b) {
      switch (this.state) {
        case 'data':
          if (x === IAC) this.state = 'iac';
          else out.push(x);
          break;
        case 'iac':
          if (x === IAC) {
            out.push(IAC);
            this.state = 'data';
          } else if (x >= WILL && x <= DONT) {
            this.cmd = x;
            this.state = 'option';
          } else if (x === SB) {
            this.sub = [];
            this.state = 'sb';
          } else this.state = 'data';
          break;
        case 'option':
          this.onCommand(this.cmd, x);
          this.state = 'data';
          break;
        case 'sb':
          if (x === IAC) this.state = 'sbiac';
          else this.sub.push(x);
          break;
        case 'sbiac':
          if (x === SE) {
            this.onSub(this.sub[0], this.sub.slice(1));
            this.state = 'data';
          } else {
            this.sub.push(x);
            this.state = 'sb';
          }
          break;
      }
    }
    return Buffer.from(out);
  }
}
