// Several real doors on several nodes of one host system, for the tests of
// the who's-online screen and the online messages between nodes.
//
// Every node runs its own door process in its own directory, with its own
// caller (a TCP server that keeps every byte with the time it came) and its
// own local console (a tmux pane); all of them share the host's directory:
// CONFIG.RA, USERON.BBS, the activity files USERDOES.<n> and the message
// files NODE<n>.RA. The caller's bytes are also fed to a headless xterm of
// 80 x 25 so that the caller's screen can be read as cells.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import xterm from '@xterm/headless';

import { DEFAULT_DEADLINE_MS, remoteDecode, terminalScreen } from './chat_harness.mjs';
import { HostSystem, startDoor, until } from './host_dir.mjs';

const { Terminal } = xterm;

// People on the nodes, node k is PEOPLE[k - 1].
export const PEOPLE = [
  { Name: 'Jan Jansen', Handle: 'Jansen', City: 'Utrecht', Baud: 38400, Calls: 318, Status: 3 },
  { Name: 'Piet Pietersen', Handle: 'Piet', City: 'Leiden', Baud: 0, Calls: 41, Status: 3 },
  { Name: 'Marta Kowalski', Handle: 'MartaK', City: 'Krakow', Baud: 2400, Calls: 77, Status: 2 },
  { Name: 'Ola Nordmann', Handle: 'Ola', City: 'Bergen', Baud: 14400, Calls: 5, Status: 3 },
  { Name: 'Eva Novak', Handle: 'Evi', City: 'Brno', Baud: 9600, Calls: 12, Status: 3 },
  { Name: 'Ivo Petrov', Handle: 'Ivo', City: 'Varna', Baud: 19200, Calls: 9, Status: 3 },
  { Name: 'Ana Silva', Handle: 'Ana', City: 'Porto', Baud: 28800, Calls: 3, Status: 3 },
  { Name: 'Lars Holm', Handle: 'Lars', City: 'Aarhus', Baud: 33600, Calls: 8, Status: 3 },
  { Name: 'Mia Rossi', Handle: 'Mia', City: 'Parma', Baud: 57600, Calls: 2, Status: 3 },
  { Name: 'Tom Berg', Handle: 'Tom', City: 'Umea', Baud: 1200, Calls: 1, Status: 3 },
];

// What the who's-online screen shows for a node without an activity file.
export const STATUS_TEXTS = ['Browsing a menu', 'Up/down loading', 'Read/post messages', 'In a door', 'Chatting with sysop', 'Answering question', 'RTC', 'New user logon'];

// A host system with a door directory per node in `nodes`, USERON.BBS made
// of `useron` (records; node k is record k), and each node's caller named
// after its USERON record when it has one.
export function nodeHost(binary, { nodes, useron, config = {} }) {
  const nodeExitinfo = {};
  for (const n of nodes) {
    const p = useron[n - 1];
    if (p && p.Name) nodeExitinfo[n] = { UserName: p.Name, Handle: p.Handle ?? '', Location: p.City ?? '' };
  }
  const h = HostSystem.create(binary, { nodes, nodeExitinfo, config: { InactivityTimeout: 900, ...config } });
  writeUseron(h, useron);
  return h;
}

export function useronPath(h) {
  return path.join(h.ra, 'USERON.BBS');
}

export function writeUseron(h, records) {
  h.tool.build('useron', records.map((r, i) => (r.Name ? { Line: i + 1, ...r } : {})), useronPath(h));
}

export function messageFile(h, n) {
  return path.join(h.ra, `NODE${n}.RA`);
}

// The caller's screen: the bytes the door sent, fed in order to a terminal.
// The callers' terminals are ANSI terminals of the PC kind, on which ESC[2J
// also homes the cursor (an xterm leaves it where it was): the door clears
// and writes on without positioning, so the view adds the home.
// With `charset: 'utf8'` the terminal reads the bytes as UTF-8.
export class CallerView {
  constructor(run, { charset = 'cp437' } = {}) {
    this.run = run;
    this.fed = 0;
    this.carry = '';
    this.decode = charset === 'utf8' ? ((d) => (b) => d.decode(b, { stream: true }))(new TextDecoder('utf-8')) : remoteDecode;
    this.term = new Terminal({ cols: 80, rows: 25, allowProposedApi: true, scrollback: 0 });
  }

  async screen() {
    await this.feed();
    return terminalScreen(this.term);
  }

  // Feeds what came since the last look.
  async feed() {
    const chunks = this.run.caller.chunks;
    while (this.fed < chunks.length) {
      let text = this.carry + this.decode(chunks[this.fed++].bytes);
      // A clear cut between two chunks waits for its end.
      const esc = text.lastIndexOf('\x1b');
      this.carry = esc >= 0 && esc > text.length - 4 && '\x1b[2J'.startsWith(text.slice(esc)) ? text.slice(esc) : '';
      if (this.carry) text = text.slice(0, esc);
      this.term.write(text.replaceAll('\x1b[2J', '\x1b[2J\x1b[H'));
    }
    await new Promise((resolve) => this.term.write('', resolve));
  }

  // Rows of the screen as text (from 1), without building every cell.
  async rowTexts(rows) {
    await this.feed();
    const buf = this.term.buffer.active;
    return rows.map((r) => buf.getLine(buf.baseY + r - 1)?.translateToString(false) ?? '');
  }

  dispose() {
    this.term.dispose();
  }
}

// One node: its door run, its number and its caller's screen.
export class Node {
  constructor(n, run, { charset } = {}) {
    this.n = n;
    this.run = run;
    this.view = new CallerView(run, { charset });
  }

  get pid() {
    return this.run.pid;
  }

  // Every byte the caller got so far; grown in place, since a busy node's
  // stream is looked at many times a second.
  bytes() {
    const chunks = this.run.caller.chunks;
    this.store ??= { buf: Buffer.alloc(1 << 16), len: 0, chunks: 0 };
    const st = this.store;
    while (st.chunks < chunks.length) {
      const b = chunks[st.chunks++].bytes;
      if (st.len + b.length > st.buf.length) {
        const bigger = Buffer.alloc(Math.max(st.buf.length * 2, st.len + b.length));
        st.buf.copy(bigger, 0, 0, st.len);
        st.buf = bigger;
      }
      b.copy(st.buf, st.len);
      st.len += b.length;
    }
    return st.buf.subarray(0, st.len);
  }

  // The caller's bytes from `from` on, as latin1 text.
  textSince(from = 0) {
    return this.bytes().subarray(from).toString('latin1');
  }

  async describe() {
    let remote;
    try {
      remote = (await this.view.screen()).dump(`node ${this.n}: the caller's screen`);
    } catch (e) {
      remote = `the caller's screen unreadable: ${e.message}`;
    }
    return `${remote}\nnode ${this.n}: ${this.run.describe()}`;
  }

  // Waits until `check(local, remote)` holds on both screens (either may be
  // null to skip it): true, or a text saying what is missing.
  async waitScreens(what, check, deadlineMs = DEFAULT_DEADLINE_MS) {
    const end = Date.now() + deadlineMs;
    let last = '';
    for (;;) {
      const local = this.run.local();
      const remote = await this.view.screen();
      const r = check(local, remote);
      if (r === true) return { local, remote };
      last = r;
      if (this.run.exitCode() !== null) throw new Error(`node ${this.n}: the door ended while waiting for ${what}: ${last}\n${await this.describe()}`);
      if (Date.now() > end) throw new Error(`node ${this.n}: ${what}: not reached within ${deadlineMs} ms: ${last}\n${await this.describe()}`);
      await new Promise((resolve) => setTimeout(resolve, 40));
    }
  }

  // Waits until both screens satisfy every check in `checks`.
  async waitBoth(what, checks, deadlineMs = DEFAULT_DEADLINE_MS) {
    return this.waitSides(what, { sysop: checks, caller: checks }, deadlineMs);
  }

  // The same with checks of each side's own.
  async waitSides(what, { sysop = [], caller = [] }, deadlineMs = DEFAULT_DEADLINE_MS) {
    const lists = { sysop: [sysop].flat(), caller: [caller].flat() };
    return this.waitScreens(what, (local, remote) => {
      for (const [side, s] of [['sysop', local], ['caller', remote]]) {
        for (const c of lists[side]) {
          const r = c(s);
          if (r !== true) return `${side}'s screen: ${r}`;
        }
      }
      return true;
    }, deadlineMs);
  }

  // Waits until the door has sent the caller nothing for `quietMs`.
  async waitQuiet(what, quietMs = 500, deadlineMs = DEFAULT_DEADLINE_MS) {
    await until(`node ${this.n}: ${what}: ${quietMs} ms without a byte to the caller`, () => {
      const chunks = this.run.caller.chunks;
      const last = chunks.length ? chunks[chunks.length - 1].at : 0;
      return Date.now() - last >= quietMs ? true : 'bytes still coming';
    }, deadlineMs, () => this.run.describe());
  }

  // The bytes that reached the caller at or after the time `since`.
  bytesSince(since) {
    return Buffer.concat(this.run.caller.chunks.filter((c) => c.at >= since).map((c) => c.bytes));
  }

  // When the caller got the byte that completed the first `needle` at or
  // after offset `from`; undefined while there is none.
  timeOf(needle, from = 0) {
    const i = this.bytes().indexOf(Buffer.from(needle, 'latin1'), from);
    if (i < 0) return undefined;
    const last = i + Buffer.byteLength(needle, 'latin1') - 1;
    let end = 0;
    for (const c of this.run.caller.chunks) {
      end += c.bytes.length;
      if (end > last) return c.at;
    }
    return undefined;
  }

  // Waits until the caller's bytes from `from` on hold `needle`; returns the
  // offset just past it.
  async waitBytes(what, needle, from = 0, deadlineMs = DEFAULT_DEADLINE_MS) {
    const want = Buffer.from(needle, 'latin1');
    let at = -1;
    await until(`node ${this.n}: ${what}`, () => {
      const i = this.bytes().indexOf(want, from);
      if (i >= 0) {
        at = i + want.length;
        return true;
      }
      return this.run.exitCode() !== null ? 'the door has ended' : `not yet in ${this.bytes().length - from} bytes`;
    }, deadlineMs, () => this.run.describe());
    return at;
  }
}

// Starts a door on each node in `nodes` at once; `body` gets the Node
// objects in that order, and every door is ended afterwards, also when the
// body fails. A door that outlives its terminal and caller fails the test.
export async function withNodes(binary, h, nodes, body, { args = (n) => ['/B38400', '/P1', `/N${n}`], env = {}, charset } = {}) {
  const started = await Promise.allSettled(nodes.map((n) => startDoor({ binary, cwd: h.nodeDir(n), ra: h.ra, args: args(n), env })));
  const list = [];
  started.forEach((s, i) => {
    if (s.status === 'fulfilled') list.push(new Node(nodes[i], s.value, { charset }));
  });
  let failed = true;
  try {
    for (const s of started) if (s.status === 'rejected') throw s.reason;
    await body(list);
    failed = false;
  } finally {
    const results = await Promise.all(list.map((node) => node.run.stop()));
    for (const node of list) node.view.dispose();
    if (!failed) for (const r of results) if (r !== true) throw new Error(r);
  }
}

// CPU time of a process so far, in seconds (user and system, from
// /proc/<pid>/stat).
let clockTicks;
export function cpuSeconds(pid) {
  clockTicks ??= Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  // After the name: state is field 3 of the whole line; utime 14, stime 15.
  return (Number(fields[11]) + Number(fields[12])) / clockTicks;
}

// Time a process has spent on a processor so far, in seconds, as the
// scheduler counts it (exact, where /proc/<pid>/stat counts clock ticks).
export function onCpuSeconds(pid) {
  return Number(fs.readFileSync(`/proc/${pid}/schedstat`, 'utf8').split(' ')[0]) / 1e9;
}

// ---------------------------------------------------------------------------
// The who's-online screen as the caller and the sysop both see it

const DOTS77 = '.'.repeat(77);
export const HEADER_TAIL = "/'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*──┐";
export const MIDDLE_FOOTER = "└──*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*──┘";
export function lastFooter(count) {
  return `└──*~'\`^\`'~*-,._.,-*/ (R)edraw (1..${count})Send Message to node \\*-,._.,-*~'\`^\`'~*──┘`;
}

// The activity row's cells 2 to 78 for an activity text, as the screen
// centres it between dots.
export function activityCells(text) {
  if (text === '') return '.'.repeat(77);
  const p = Math.floor((75 - text.length) / 2);
  const s = `${'.'.repeat(p)}.${text}.`;
  return s + '.'.repeat(77 - s.length);
}

// The name row's cells 2 to 78 for a USERON record.
export function nameCells(rec) {
  if (!rec.Name) return DOTS77;
  const row = [...DOTS77];
  const put = (col, s) => {
    [...s].forEach((ch, i) => {
      row[col - 2 + i] = ch;
    });
  };
  put(3, `.${rec.Name}.`);
  put(39, `.${rec.City ?? ''}.`);
  put(65, `.${rec.Calls ?? 0}.`);
  put(72, rec.Baud ? `.${rec.Baud}.` : '.LOCAL.');
  return row.join('');
}

// The screen of `slots` ({rec, activity}) drawn in full: every frame line,
// name and activity row of rows 1 to 4 x count.
export function whosOnlineShows(slots) {
  const count = slots.length;
  return (screen) => {
    for (let i = 1; i <= count; i++) {
      const top = 4 * (i - 1) + 1;
      const { rec, activity } = slots[i - 1];
      const want = [
        [top, `┌\\Node ${i}${HEADER_TAIL}`],
        [top + 1, `:${nameCells(rec)}│`],
        [top + 2, `∙${rec.Name ? activityCells(activity) : DOTS77}│`],
        [top + 3, i < count ? MIDDLE_FOOTER : lastFooter(count)],
      ];
      for (const [row, text] of want) {
        const got = screen.text(row, 1, 79);
        if (got !== text) return `row ${row} reads\n    |${got}|, expected\n    |${text}|`;
      }
    }
    return true;
  };
}

// Some row of the screen holds `text`.
export function anyRowHas(text) {
  return (screen) => {
    for (let r = 1; r <= 25; r++) if (screen.text(r).includes(text)) return true;
    return `no row shows ${JSON.stringify(text)}`;
  };
}

export function noRowHas(text) {
  return (screen) => {
    for (let r = 1; r <= 25; r++) if (screen.text(r).includes(text)) return `row ${r} shows ${JSON.stringify(text)}: |${screen.text(r)}|`;
    return true;
  };
}
