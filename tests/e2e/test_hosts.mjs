// A test host: one row per way a Linux BBS host starts a door. Each row
// writes the drop file as that host does (its name, case, line ends and
// values), starts the real door as that host does (its command line, its
// environment, and the line it hands over: a pty left in cooked mode on
// standard input and output, an inherited socket, raw telnet or already
// decoded, or a port the door connects back to), and puts a caller on the
// other side, who sees the chat with the name the host gave, types, sees
// the text, and hangs up. The door must end by itself with exit code 0,
// its log must hold its start and the time used, and the drop file must
// be as the host wrote it. Between the caller and the door the host does to
// the bytes what that host does: LF made CR LF towards the caller (ENiGMA½,
// WWIV's STDIO), telnet taken out of the caller's bytes as the host takes it
// out (WWIV's STDIO drops each IAC with the two bytes after it, and CTRL-C),
// CR NUL passed on as the caller's telnet sent it; the caller types two lines
// and both start at the window's first column.
//
// Run as: node test_hosts.mjs <path to vexochat> [row name filter]

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import xterm from '@xterm/headless';

import { DEFAULT_DEADLINE_MS, END_DEADLINE_MS, FIXTURES, TelnetStrip, remoteDecode, terminalScreen, toBytes } from './chat_harness.mjs';

const { Terminal } = xterm;

// ---------------------------------------------------------------------------
// Telnet, as far as a client and a host's decoding layer need it

const IAC = 255, WILL = 251;

function escapeIac(buf) {
  const out = [];
  for (const b of buf) {
    out.push(b);
    if (b === IAC) out.push(IAC);
  }
  return Buffer.from(out);
}

function lfToCrLf(buf) {
  const out = [];
  for (const b of buf) {
    if (b === 10) out.push(13);
    out.push(b);
  }
  return Buffer.from(out);
}

// WWIV's STDIO mode reads the caller's telnet crudely: each IAC and the two
// bytes after it are dropped, and so is CTRL-C.
class WwivStdioInput {
  constructor() {
    this.skip = 0;
  }

  feed(b) {
    const out = [];
    for (const x of b) {
      if (this.skip > 0) this.skip--;
      else if (x === IAC) this.skip = 2;
      else if (x !== 3) out.push(x);
    }
    return Buffer.from(out);
  }
}

// ---------------------------------------------------------------------------
// The caller: a terminal of 80 x 25 behind a TCP server that the host's side
// connects to. A telnet caller offers its terminal type and size as clients
// do, and takes the door's telnet commands out of what it shows.

class HostCaller {
  constructor({ telnet, utf8 = false }) {
    this.telnet = telnet;
    this.utf8 = utf8;
    this.strip = telnet ? new TelnetStrip() : null;
    this.term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true, scrollback: 0 });
    this.received = [];
    this.server = net.createServer((sock) => {
      if (this.sock) {
        sock.destroy();
        return;
      }
      this.sock = sock;
      sock.on('data', (b) => {
        this.received.push(b);
        const data = this.strip ? this.strip.feed(b) : b;
        // A UTF-8 terminal takes the bytes as UTF-8; the others are the PC's.
        this.term.write(this.utf8 ? new Uint8Array(data) : remoteDecode(data));
      });
      sock.on('error', () => {});
      sock.on('close', () => {
        this.closed = true;
      });
      if (telnet) sock.write(Buffer.from([IAC, WILL, 24, IAC, WILL, 31]));
    });
    this.term.onData((d) => this.send(Buffer.from(d, 'binary')));
  }

  async listen() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.port = this.server.address().port;
  }

  send(bytes) {
    if (!this.sock || this.sock.destroyed) return;
    const b = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes, this.utf8 ? 'utf8' : 'latin1');
    this.sock.write(this.telnet ? escapeIac(b) : b);
  }

  async screenText() {
    await new Promise((resolve) => this.term.write('', resolve));
    const s = terminalScreen(this.term);
    const rows = [];
    for (let r = 1; r <= 25; r++) rows.push(s.text(r));
    return rows.join('\n');
  }

  hangUp() {
    if (this.sock) this.sock.destroy();
  }

  close() {
    this.hangUp();
    this.server.close();
  }
}

// ---------------------------------------------------------------------------
// Drop files as the hosts write them

function door32(lines, eol = '\n') {
  if (lines.length !== 11) throw new Error('DOOR32.SYS has 11 lines');
  return lines.join(eol) + eol;
}

// DOOR.SYS of 52 lines; `fields` by line number, the rest as hosts fill them.
function doorSys(fields, { eol = '\r\n', lines = 52 } = {}) {
  const l = new Array(52).fill('');
  const base = {
    1: 'COM1:', 2: '38400', 3: '8', 4: '1', 5: '38400', 6: 'Y', 7: 'N', 8: 'Y', 9: 'Y', 14: 'PASSWORD', 20: 'GR',
    21: '24', 22: 'N', 23: '1', 24: '1', 25: '12/31/99', 27: 'Z', 30: '0', 31: '9999', 33: '/bbs/', 34: '/bbs/',
    37: '00:00', 38: 'Y', 39: 'N', 40: 'Y', 41: '7', 42: '0', 43: '01/01/99', 46: '9999', 47: '0', 48: '0', 49: '0',
    51: '0', 52: '0',
  };
  for (const [k, v] of Object.entries({ ...base, ...fields })) l[Number(k) - 1] = v;
  // Some hosts write the 31-line form and then blank lines.
  for (let i = lines; i < 52; i++) l[i] = '';
  return l.join(eol) + eol;
}

// ---------------------------------------------------------------------------
// The rows: one per host style

const SOCKET_FD = 3;

// Each row: the drop file's name and bytes, where the host puts it, the
// command line (with the host's codes filled in), the environment, and the
// hand-off:
//   pty             a pty in cooked mode on standard input and output
//   socket          the caller's own socket inherited (raw telnet)
//   socket-decoded  a loopback socket to the host, telnet already decoded
//   connect-back    the host listens; the door connects to the port
const ROWS = [
  {
    name: 'Synchronet, standard I/O, DOOR32.SYS',
    dropName: 'door32.sys',
    drop: () => door32(['0', '-1', '38400', 'Synchronet 3.20', '12', 'Jan Jansen', 'Jansen', '50', '45', '1', '1']),
    caller: 'Jan Jansen',
    node: 1,
    args: (d) => [`/D${d.dropPath}`, '/N1'],
    env: (d) => ({ SBBSNODE: `${d.dropDir}/`, SBBSNNUM: '1', SBBSCTRL: d.root, SBBSDATA: d.root, TERM: 'pc3' }),
    handoff: 'pty',
    allowInDropDir: ['hangup.now'],
  },
  {
    name: 'Synchronet, standard I/O, the caller ends with ESC',
    dropName: 'door32.sys',
    drop: () => door32(['0', '-1', '38400', 'Synchronet 3.20', '12', 'Jan Jansen', 'Jansen', '50', '45', '1', '1']),
    caller: 'Jan Jansen',
    node: 1,
    args: (d) => [`/D${d.dropPath}`, '/N1'],
    env: (d) => ({ SBBSNODE: `${d.dropDir}/`, SBBSNNUM: '1', TERM: 'pc3' }),
    handoff: 'pty',
    end: 'esc',
    allowInDropDir: ['hangup.now'],
  },
  {
    name: 'Synchronet, standard I/O, DOOR.SYS',
    dropName: 'door.sys',
    drop: () => doorSys({ 4: '2', 10: 'Marta Kowalski', 11: 'Krakow, PL', 15: '55', 18: '2700', 19: '45', 26: '7', 35: 'Sam Sysop', 36: 'marta' }, { eol: '\n' }),
    caller: 'Marta Kowalski',
    node: 2,
    args: (d) => [`/D${d.dropPath}`, '/N2'],
    env: (d) => ({ SBBSNODE: `${d.dropDir}/`, SBBSNNUM: '2', TERM: 'pc3' }),
    handoff: 'pty',
    allowInDropDir: ['hangup.now'],
  },
  {
    name: 'Synchronet, socket I/O',
    dropName: 'door32.sys',
    drop: () => door32(['2', String(SOCKET_FD), '115200', 'Synchronet 3.20', '12', 'Jan Jansen', 'Jansen', '50', '45', '1', '3']),
    caller: 'Jan Jansen',
    node: 3,
    args: (d) => [`/D${d.dropPath}`, '/N3'],
    env: (d) => ({ SBBSNODE: `${d.dropDir}/`, SBBSNNUM: '3' }),
    handoff: 'socket-decoded',
    callerTelnet: true,
    allowInDropDir: ['hangup.now'],
  },
  {
    name: 'WWIV, default (the raw telnet socket)',
    dropName: 'door32.sys',
    // WWIV writes comm type 0 with a socket and the time left in seconds.
    drop: () => door32(['0', String(SOCKET_FD), '38400', 'WWIV', '1', 'Ola Nordmann', 'ola', '100', '3600', '1', '1']),
    caller: 'Ola Nordmann',
    node: 1,
    args: (d) => [`/D${d.dropPath}`, '/N1'],
    env: () => ({ VEXOCHAT_LINK: `fd:${SOCKET_FD},telnet` }),
    handoff: 'socket',
    callerTelnet: true,
  },
  {
    name: 'WWIV, STDIO',
    dropName: 'door32.sys',
    drop: () => door32(['0', '-1', '38400', 'WWIV', '1', 'Ola Nordmann', 'ola', '100', '3600', '1', '2']),
    caller: 'Ola Nordmann',
    node: 2,
    args: (d) => [`/D${d.dropPath}`, '/N2'],
    env: () => ({ VEXOCHAT_LINK: 'stdio' }),
    handoff: 'pty',
    callerTelnet: true,
    hostInput: 'wwiv-stdio',
    lfToCrLf: true,
    // A telnet caller's Enter as CR NUL, the next line in the same packet.
    enter: '\r\0',
  },
  {
    name: 'WWIV, sock_port',
    dropName: 'door32.sys',
    drop: () => door32(['0', '-1', '38400', 'WWIV', '1', 'Ola Nordmann', 'ola', '100', '3600', '1', '4']),
    caller: 'Ola Nordmann',
    node: 4,
    args: (d) => [`/D${d.dropPath}`, '/N4'],
    env: (d) => ({ VEXOCHAT_LINK: `tcp:127.0.0.1:${d.hostPort}` }),
    handoff: 'connect-back',
    callerTelnet: true,
    // The Enter that chose the chain reaches the door before its screen.
    typedBefore: '\r\0',
  },
  {
    name: 'ENiGMA½, io: stdio, DOOR32',
    dropName: 'door32.sys',
    // The board's name, a fixed 546 minutes, 115200 baud, CR LF.
    drop: () => door32(['2', '-1', '115200', 'Vexo Test Board', '3', 'Ana Silva', 'anas', '30', '546', '1', '1'], '\r\n'),
    caller: 'Ana Silva',
    node: 1,
    args: (d) => [`/D${d.dropPath}`, '/N1'],
    env: () => ({ TERM: 'xterm' }),
    handoff: 'pty',
    callerTelnet: true,
    lfToCrLf: true,
    enter: '\r\0',
  },
  {
    name: 'ENiGMA½, io: stdio, encoding: utf8, a UTF-8 caller',
    dropName: 'door32.sys',
    drop: () => door32(['2', '-1', '115200', 'Vexo Test Board', '4', 'José Núñez', 'jose', '30', '546', '1', '3'], '\r\n'),
    caller: 'José Núñez',
    node: 3,
    args: (d) => [`/D${d.dropPath}`, '/N3'],
    env: () => ({ TERM: 'xterm', VEXOCHAT_CHARSET: 'utf8' }),
    handoff: 'pty',
    callerTelnet: true,
    lfToCrLf: true,
    utf8: true,
    enter: '\r\n',
  },
  {
    name: 'ENiGMA½, io: socket, DOOR.SYS',
    dropName: 'DOOR.SYS',
    // Fixed values: phone 123-456-7890, 15360 s and 256 min.
    drop: () => doorSys({ 1: 'COM1:', 2: '115200', 4: '2', 10: 'Ana Silva', 11: 'Lisboa', 12: '123-456-7890', 13: '123-456-7890', 15: '30', 18: '15360', 19: '256', 26: '3', 35: 'Sam Sysop', 36: 'anas', 44: '09:15 AM', 45: '07:30 PM' }),
    caller: 'Ana Silva',
    node: 2,
    args: (d) => [`/D${d.dropPath}`, '/N2'],
    env: (d) => ({ TERM: 'xterm', VEXOCHAT_LINK: `tcp:127.0.0.1:${d.hostPort}` }),
    handoff: 'connect-back',
    callerTelnet: true,
    lfToCrLf: true,
  },
  {
    name: 'Magicka, stdio (a handle that is no descriptor of the door)',
    dropName: 'door32.sys',
    drop: () => door32(['2', '9', '38400', 'Magicka BBS', '5', 'Lee Chen', 'lchen', '20', '30', '1', '1']),
    caller: 'Lee Chen',
    node: 1,
    // argv: <node> <socketfd>; the drop file in the current directory.
    args: () => ['1', '9'],
    env: () => ({}),
    handoff: 'pty',
    cwdIsDropDir: true,
  },
  {
    name: 'Magicka, socket (the raw telnet socket)',
    dropName: 'door32.sys',
    drop: () => door32(['2', String(SOCKET_FD), '38400', 'Magicka BBS', '5', 'Lee Chen', '', '20', '30', '1', '2']),
    caller: 'Lee Chen',
    node: 2,
    args: () => ['2', String(SOCKET_FD)],
    env: () => ({ VEXOCHAT_LINK: `fd:${SOCKET_FD},telnet` }),
    handoff: 'socket',
    callerTelnet: true,
    cwdIsDropDir: true,
  },
  {
    name: 'a handle that is a regular file: standard I/O',
    dropName: 'door32.sys',
    drop: () => door32(['2', String(SOCKET_FD), '38400', 'Any BBS', '8', 'Kari Virtanen', 'kari', '20', '60', '1', '3']),
    caller: 'Kari Virtanen',
    node: 3,
    args: (d) => [`/D${d.dropDir}`, '/N3'],
    env: () => ({}),
    handoff: 'pty',
    openOnHandle: 'file',
  },
  {
    name: 'Mystic, DOOR32.SYS with handle 1 on a pty',
    dropName: 'DOOR32.SYS',
    drop: () => door32(['2', '1', '38400', 'Mystic BBS', '8', 'Kari Virtanen', 'kari', '20', '60', '1', '1'], '\r\n'),
    caller: 'Kari Virtanen',
    node: 1,
    args: (d) => [`/D${d.dropDir}`, '/N1'],
    env: () => ({}),
    handoff: 'pty',
  },
];

// ---------------------------------------------------------------------------
// The host's side

function until(what, fn, deadlineMs, describe) {
  const end = Date.now() + deadlineMs;
  return (async () => {
    for (;;) {
      const r = await fn();
      if (r) return r;
      if (Date.now() > end) throw new Error(`${what}: not reached within ${deadlineMs} ms${describe ? `\n${await describe()}` : ''}`);
      await delay(25);
    }
  })();
}

function shellQuote(s) {
  return `'${String(s).replace(/'/g, `'\\''`)}'`;
}

// The environment of a host that leaves nothing of the test's own.
function hostEnv(extra) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('VEXOCHAT_') && k !== 'RA') env[k] = v;
  return { ...env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', ...extra };
}

// A pair of connected loopback sockets: the host's end and the door's.
async function socketPair() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const accepted = new Promise((resolve) => server.once('connection', resolve));
  const door = net.connect(server.address().port, '127.0.0.1');
  await new Promise((resolve) => door.once('connect', resolve));
  const host = await accepted;
  server.close();
  return { host, door };
}

// Bytes between the caller and the door, through the host's layer: the
// caller's telnet taken out, IAC doubled towards a telnet caller, LF made
// CR LF where the host does so.
// What passed is kept in `seen` for the report of a failed row: whether the
// caller's keys reached the door's socket, and what the door sent last.
function relay(callerSock, doorSock, row, seen) {
  const strip = row.hostInput === 'wwiv-stdio' ? new WwivStdioInput() : row.callerTelnet ? new TelnetStrip() : null;
  callerSock.on('data', (b) => {
    const data = strip ? strip.feed(b) : b;
    if (seen) seen.toDoor.push(data);
    doorSock.write(data);
  });
  doorSock.on('data', (b) => {
    if (seen) seen.fromDoor.push(b);
    let out = row.lfToCrLf ? lfToCrLf(b) : b;
    if (row.callerTelnet) out = escapeIac(out);
    callerSock.write(out);
  });
  const end = () => {
    callerSock.destroy();
    doorSock.destroy();
  };
  callerSock.on('close', end);
  doorSock.on('close', end);
  callerSock.on('error', () => {});
  doorSock.on('error', () => {});
}

async function runRow(binary, row) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-host-'));
  const bin = path.join(root, 'bin');
  const dropDir = path.join(root, 'node');
  const doorDir = path.join(root, 'door');
  for (const d of [bin, dropDir, doorDir]) fs.mkdirSync(d);
  const exe = path.join(bin, 'vexochat');
  fs.copyFileSync(binary, exe);
  fs.chmodSync(exe, 0o755);
  for (const f of ['Macro.lst', 'VC-CHAT.ANS']) fs.copyFileSync(path.join(FIXTURES, f), path.join(bin, f));
  const dropPath = path.join(dropDir, row.dropName);
  // Names as the door reads them: code page 437 bytes.
  const dropBytes = toBytes(row.drop());
  fs.writeFileSync(dropPath, dropBytes);
  // With no settings the event log and the node files go to the user's
  // state directory, never beside the program.
  const stateDir = path.join(root, 'state');
  const log = path.join(stateDir, 'vexochat', 'vexochat.log');

  const caller = new HostCaller({ telnet: !!row.callerTelnet, utf8: !!row.utf8 });
  await caller.listen();
  let stderr = '';
  let exitCode = null;
  let door;
  let hostServer;
  const cleanups = [];
  const d = { root, dropDir, dropPath, hostPort: 0 };

  if (row.handoff === 'connect-back') {
    hostServer = net.createServer();
    await new Promise((resolve) => hostServer.listen(0, '127.0.0.1', resolve));
    d.hostPort = hostServer.address().port;
    cleanups.push(() => hostServer.close());
  }
  const env = { ...hostEnv(row.env(d)), XDG_STATE_HOME: stateDir };
  const args = row.args(d);
  const cwd = row.cwdIsDropDir ? dropDir : doorDir;

  const seen = { toDoor: [], fromDoor: [] };
  const relayed = () => {
    if (!seen.toDoor.length && !seen.fromDoor.length) return '';
    const from = Buffer.concat(seen.fromDoor);
    return `\nthe host passed to the door: ${JSON.stringify(Buffer.concat(seen.toDoor).toString('latin1'))}` +
      `\nthe door's last bytes (of ${from.length}): ${JSON.stringify(from.subarray(-300).toString('latin1'))}`;
  };
  const describe = async () =>
    `row: ${row.name}\ncaller's screen:\n${await caller.screenText()}\ndoor exit code: ${exitCode}\nstderr: ${stderr}\nlog: ${fs.existsSync(log) ? fs.readFileSync(log, 'latin1') : '(none)'}${relayed()}`;

  try {
    if (row.handoff === 'pty') {
      // The host's pty: socat makes it, in the cooked mode a new pty has
      // (echo, canonical input, CR to LF, LF to CR LF), sized 80 x 25, and
      // makes it the controlling terminal of the door's session, so the
      // caller's hang-up closes it under the door. socat reaches the caller
      // through the host's layer, which changes the bytes as the host does.
      const ptyHost = net.createServer((ptySock) => {
        ptyHost.close();
        const toCaller = net.connect(caller.port, '127.0.0.1');
        toCaller.on('error', () => {});
        relay(toCaller, ptySock, row, seen);
        cleanups.push(() => { ptySock.destroy(); toCaller.destroy(); });
      });
      await new Promise((resolve) => ptyHost.listen(0, '127.0.0.1', resolve));
      cleanups.push(() => ptyHost.close());
      const rc = path.join(root, 'rc');
      const script = path.join(root, 'host-door.sh');
      const pidFile = path.join(root, 'session');
      fs.writeFileSync(script, [
        `echo $$ > ${shellQuote(pidFile)}`,
        // The shell leads the session and gets the hang-up too: it stays to
        // report the door's exit code, and the door gets the signal as it
        // would from the host (a caught signal is default again in a child).
        'trap : HUP',
        'stty rows 25 cols 80 2>/dev/null',
        row.openOnHandle === 'file' ? `exec ${SOCKET_FD}>>${shellQuote(path.join(root, 'host.log'))}` : '',
        `cd ${shellQuote(cwd)}`,
        `${shellQuote(exe)} ${args.map(shellQuote).join(' ')}`,
        'status=$?',
        `stty -a > ${shellQuote(path.join(root, 'modes'))} 2>&1`,
        `echo $status > ${shellQuote(rc + '.part')}; mv ${shellQuote(rc + '.part')} ${shellQuote(rc)}`,
        '',
      ].join('\n'));
      door = spawn('socat', [`TCP:127.0.0.1:${ptyHost.address().port}`, `SYSTEM:sh ${script},pty,setsid,ctty,stderr`], {
        env, stdio: ['ignore', 'ignore', 'pipe'], detached: true,
      });
      door.stderr.on('data', (b) => { stderr += b.toString('latin1'); });
      cleanups.push(() => { try { process.kill(-door.pid, 'SIGKILL'); } catch { /* gone */ } });
      // The door's session, led by the script's shell.
      cleanups.push(() => {
        try {
          process.kill(-Number(fs.readFileSync(pidFile, 'utf8')), 'SIGKILL');
        } catch { /* gone */ }
      });
      await until('the caller to be reached', () => caller.sock, DEFAULT_DEADLINE_MS, describe);
      d.readExit = () => (fs.existsSync(rc) ? Number(fs.readFileSync(rc, 'utf8').trim()) : null);
      d.modesAfter = path.join(root, 'modes');
    } else {
      // The host's own connection to the caller first.
      const toCaller = net.connect(caller.port, '127.0.0.1');
      await new Promise((resolve, reject) => { toCaller.once('connect', resolve); toCaller.once('error', reject); });
      if (row.typedBefore) {
        // Keys the caller sent the host before the door ran: the host hands
        // them on once the door is there.
        await until('the caller to be reached', () => caller.sock, DEFAULT_DEADLINE_MS, describe);
        caller.send(row.typedBefore);
        await until('the host to hold what the caller typed', () => toCaller.readableLength > 0, DEFAULT_DEADLINE_MS, describe);
      }
      let inherited = null;
      if (row.handoff === 'socket') {
        inherited = toCaller;
      } else if (row.handoff === 'socket-decoded') {
        const pair = await socketPair();
        relay(toCaller, pair.host, row, seen);
        inherited = pair.door;
        cleanups.push(() => pair.host.destroy());
      }
      const doorConnection = hostServer ? new Promise((resolve) => hostServer.once('connection', resolve)) : null;
      const stdio = ['ignore', 'ignore', 'pipe'];
      if (inherited) stdio[SOCKET_FD] = inherited;
      door = spawn(exe, args, { cwd, env, stdio, detached: true });
      door.stderr.on('data', (b) => { stderr += b.toString('latin1'); });
      door.on('exit', (code, signal) => { exitCode = signal ? `signal ${signal}` : code; });
      cleanups.push(() => { try { process.kill(-door.pid, 'SIGKILL'); } catch { /* gone */ } });
      // The door holds its own copy of the socket now.
      if (inherited) inherited.destroy();
      if (doorConnection) {
        const doorSock = await Promise.race([doorConnection, delay(DEFAULT_DEADLINE_MS).then(() => null)]);
        if (!doorSock) throw new Error(`the door did not connect back\n${await describe()}`);
        relay(toCaller, doorSock, row, seen);
      }
      d.readExit = () => exitCode;
    }

    // The caller sees the chat with the name the host gave.
    await until('the chat with the caller\'s name', async () => (await caller.screenText()).includes(row.caller),
      DEFAULT_DEADLINE_MS, describe);
    // What the caller types shows once, in the caller's window from its
    // first row and column: not echoed by a pty left cooked, not held back
    // for a line end, the second line under the first whatever the host did
    // to the door's line feeds and to the caller's Enter.
    const typed = row.utf8 ? `héllo, ß from node ${row.node}` : `hello from node ${row.node}`;
    const second = 'and a second line';
    caller.send(typed + (row.enter ?? '\r') + second);
    await until('the two typed lines at the start of the caller\'s window', async () => {
      const rows = (await caller.screenText()).split('\n');
      return rows[14].slice(31).startsWith(typed) && rows[15].slice(31).startsWith(second);
    }, DEFAULT_DEADLINE_MS, describe);
    const screen = await caller.screenText();
    for (const t of [typed, second])
      if (screen.split(t).length !== 2) throw new Error(`"${t}" shows more than once\n${await describe()}`);
    // The chat's frames arrive as the characters they are on the PC.
    if (!screen.includes('║') || !screen.includes('═')) throw new Error(`no frames on the caller's screen\n${await describe()}`);
    // The sysop's status bar is the local screen's alone.
    if (/Baud:|Node:\d/.test(screen)) throw new Error(`the sysop's screen reached the caller\n${await describe()}`);

    if (row.end === 'esc') {
      // The caller ends the chat: the door restores the terminal it found.
      caller.send('\x1b');
      await until('the door to end after ESC', () => d.readExit() !== null, END_DEADLINE_MS, describe);
      const modes = fs.readFileSync(d.modesAfter, 'utf8');
      for (const flag of ['icanon', 'echo', 'isig', 'icrnl', 'onlcr'])
        if (!new RegExp(`(^|\\s)${flag}(\\s|$)`).test(modes)) throw new Error(`the pty is left without ${flag}: ${modes}`);
      caller.hangUp();
    } else {
      // The hang-up: the door ends by itself.
      caller.hangUp();
      await until('the door to end after the hang-up', () => d.readExit() !== null, END_DEADLINE_MS, describe);
    }
    if (d.readExit() !== 0) throw new Error(`exit code ${d.readExit()}\n${await describe()}`);

    const logText = fs.existsSync(log) ? fs.readFileSync(log, 'latin1') : '';
    const node = String(row.node).padStart(2, '0');
    for (const want of [new RegExp(`RA${node} VexoChat Started!\r\n`), new RegExp(`RA${node} QOR-DOOR :  Time used \\d+ min, \\d+ min left\r\n`)]) {
      if (!want.test(logText)) throw new Error(`the log lacks ${want}\n${await describe()}`);
    }
    if (!fs.readFileSync(dropPath).equals(dropBytes)) throw new Error(`the drop file was changed\n${await describe()}`);
    const left = fs.readdirSync(dropDir).filter((n) => n !== row.dropName && !(row.allowInDropDir ?? []).includes(n));
    const inDoorDir = fs.readdirSync(doorDir);
    const besideProgram = fs.readdirSync(bin).filter((n) => !['vexochat', 'Macro.lst', 'VC-CHAT.ANS'].includes(n));
    if (left.length || inDoorDir.length || besideProgram.length)
      throw new Error(`files left by the door: ${[...left, ...inDoorDir, ...besideProgram].join(', ')}\n${await describe()}`);
  } finally {
    for (const c of cleanups.reverse()) c();
    caller.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------------------

const binary = process.argv[2];
if (!binary || !fs.existsSync(binary)) {
  console.error('usage: node test_hosts.mjs <path to vexochat> [row name filter]');
  process.exit(2);
}
const filter = process.argv[3];
let failed = 0;
for (const row of ROWS) {
  if (filter && !row.name.includes(filter)) continue;
  const started = Date.now();
  try {
    await runRow(fs.realpathSync(binary), row);
    console.log(`ok    ${row.name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed++;
    console.log(`FAIL  ${row.name}\n${e.stack ?? e}`);
  }
}
process.exit(failed ? 1 : 0);
