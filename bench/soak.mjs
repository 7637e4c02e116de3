// The soak: N real doors (default 10) on N nodes of one host directory,
// for a given time. Their callers chat, their sysops type, and one node
// after another sends an online message through who's online to one of
// the six nodes it shows, now and then to a node that is down; now and then a door is
// killed with SIGKILL and started again. Each received message is read off
// the receiving sysop's screen and answered; it counts as delivered once
// its text has reached the receiving node's caller, and twice if it does
// so twice.
//
// At the end it prints messages sent, delivered, lost and delivered twice,
// and each door's resident memory and open descriptors when it had started
// and at the end, and exits non-zero on a loss, a duplicate, a door that
// ended by itself (a crash), a sanitizer report, or, for a build without
// sanitizers, a door whose descriptors or memory grew.
//
// Run as: node bench/soak.mjs <path to vexochat> [--nodes N] [--minutes M]
//                [--seed S] [--kill-every SECONDS]
import fs from 'node:fs';
import { EventEmitter } from 'node:events';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { setTimeout as delay } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const E2E = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'e2e');
const { chatUp, showsText, startDoor } = await import(path.join(E2E, 'host_dir.mjs'));
const { PEOPLE, nodeHost } = await import(path.join(E2E, 'nodes_harness.mjs'));

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? Number(process.argv[i + 1]) : fallback;
}

const binary = process.argv[2];
if (!binary || !fs.existsSync(binary)) {
  console.error('usage: node bench/soak.mjs <path to vexochat> [--nodes N] [--minutes M] [--seed S] [--kill-every SECONDS]');
  process.exit(2);
}
const NODES = option('nodes', 10);
// Every door run of the harness watches the process's exit.
EventEmitter.defaultMaxListeners = 4 * NODES + 10;
const MINUTES = option('minutes', 1);
const KILL_EVERY_S = option('kill-every', 20);
let seed = option('seed', Date.now() % 100000);
const SEED = seed;
// Waits bound a hang on a loaded machine, never a pace.
const WAIT_MS = 30000;
// Memory a long-lived door may gain after its first minute: the allocator
// settles, nothing more.
const RSS_SLACK_KB = 1024;

if (NODES < 2 || NODES > PEOPLE.length) {
  console.error(`--nodes must be 2 to ${PEOPLE.length}`);
  process.exit(2);
}

function random(n) {
  seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
  return (seed >>> 8) % n;
}

const sanitized = (() => {
  try {
    return /asan|ubsan/.test(execFileSync('ldd', [binary], { encoding: 'utf8' }));
  } catch {
    return false;
  }
})();

const nodes = Array.from({ length: NODES }, (_, i) => i + 1);
const h = nodeHost(binary, { nodes, useron: PEOPLE.slice(0, NODES) });
const reports = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-soak-reports-'));
const env = { ASAN_OPTIONS: `log_path=${reports}/asan:detect_leaks=1`, UBSAN_OPTIONS: `log_path=${reports}/ubsan:print_stacktrace=1` };

const CHOICES = '(C)ONTINUE (R)EPLY';
// Who's online draws six nodes, and a message goes to one of them.
const WHOS_ONLINE_SLOTS = 6;
// Message texts hold none of the choice letters (C, R, W, M).
const ID = /Qq(\d+)x/g;

const sent = new Set();
const sentTo = new Map(); // id -> the node it went to
const sentAt = new Map(); // id -> when
const killedAt = []; // [node, when]
// What each door run sent its caller: a message counts as delivered when
// its text reached the caller of the node it was for (the sysop's screen,
// read to answer it, may be killed before it is read).
const callerStreams = []; // {n, caller}
const seen = new Map(); // id -> times shown
const problems = [];
const door = new Map(); // n -> { run, killed, startFigures, lastFigures, started }
const figures = []; // one row per door run that ended
let kills = 0;
let restarts = 0;

// Why the last read failed, for the report.
const figureErrors = [];

function procFigures(pid, n, when) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const rss = /VmRSS:\s+(\d+)/.exec(status);
    if (!rss) throw new Error(`no VmRSS in its status (state ${/State:\s+(.*)/.exec(status)?.[1]})`);
    const fds = fs.readdirSync(`/proc/${pid}/fd`).length;
    return { rss: Number(rss[1]), fds };
  } catch (e) {
    figureErrors.push(`node ${n} (pid ${pid}) at its ${when}: ${e.message}`);
    return null;
  }
}

async function start(n) {
  const run = await startDoor({ binary, cwd: h.nodeDir(n), ra: h.ra, args: ['/B38400', '/P1', `/N${n}`], env });
  const d = { n, run, started: Date.now(), startFigures: null, lastFigures: null };
  door.set(n, d);
  await waitScreen(n, 'the chat', chatUp());
  d.startFigures = procFigures(run.pid, n, 'start');
  return d;
}

// The node's local screen, with any message shown there read and answered
// first: every wait of the soak passes here.
function look(n) {
  const d = door.get(n);
  if (!d || !d.run) return null;
  const s = d.run.local();
  let shown = false;
  for (let r = 1; r <= 25; r++) if (s.text(r).includes(CHOICES)) shown = true;
  if (!shown) return s;
  for (let r = 1; r <= 25; r++) {
    for (const m of s.text(r).matchAll(ID)) seen.set(m[1], (seen.get(m[1]) ?? 0) + 1);
  }
  d.run.caller.send('C');
  return null;
}

async function waitScreen(n, what, check, deadlineMs = WAIT_MS) {
  const end = Date.now() + deadlineMs;
  let last = '';
  for (;;) {
    const d = door.get(n);
    if (d.run.exitCode() !== null) throw new Error(`node ${n} ended by itself with exit code ${d.run.exitCode()} while waiting for ${what}`);
    const s = look(n);
    if (s) {
      const r = check(s);
      if (r === true) return s;
      last = r;
    }
    if (Date.now() > end) throw new Error(`node ${n}: ${what} not reached within ${deadlineMs} ms: ${last}\n${d.run.describe()}`);
    await delay(30);
  }
}

// Answers what the running doors show, until nothing is shown for a moment.
async function serviceAll() {
  for (const [n, d] of door) if (d.run && !d.killed) look(n);
}

let nextId = 1;

// A key whose screen does not come is sent again: a key that comes while a
// message is being put away is dropped with the keys left over from it.
async function keyUntil(n, key, what, check) {
  const end = Date.now() + WAIT_MS;
  for (;;) {
    door.get(n).run.caller.send(key);
    try {
      return await waitScreen(n, what, check, 3000);
    } catch (e) {
      if (Date.now() > end || door.get(n).run.exitCode() !== null) throw e;
    }
  }
}

async function sendMessage(from, to) {
  const d = door.get(from);
  const id = String(nextId++);
  await keyUntil(from, '\x0f', "who's online", showsText('Send Message to node'));
  await keyUntil(from, String.fromCharCode(48 + to), 'the editor', showsText(`at node (${to})`));
  d.run.caller.send(`Qq${id}x /s`);
  const s = await waitScreen(from, "who's online again", (sc) => {
    for (let r = 1; r <= 25; r++) if (sc.text(r).includes('NOT DELIVERED')) return true;
    return showsText('Send Message to node')(sc);
  });
  if (showsText('NOT DELIVERED')(s) === true) problems.push(`message ${id} from ${from} to ${to} was refused`);
  else {
    sent.add(id);
    sentTo.set(id, to);
    sentAt.set(id, Date.now());
  }
  d.run.caller.send('\r');
  await waitScreen(from, 'the chat again', chatUp());
}

function words() {
  // No choice letters: a message shown meanwhile takes the keys.
  const list = ['hello', 'the', 'ok', 'yes', 'tea', 'lot', 'fun', 'dog', 'sky', 'bit'];
  return `${list[random(list.length)]} ${list[random(list.length)]} `;
}

// The last lines of the event log from node n.
function logTail(n, lines = 6) {
  const tag = ` RA${String(n).padStart(2, '0')} `;
  return fs.readFileSync(h.log, 'latin1').split(/\r?\n/).filter((l) => l.includes(tag)).slice(-lines).join(' | ');
}

async function stopDoor(d, how) {
  if (!d.run) return;
  if (d.run.exitCode() !== null) {
    problems.push(`node ${d.n} had ended by itself with exit code ${d.run.exitCode()} after ${Math.round((d.run.exitedAt - d.started) / 1000)} s; its log: ${logTail(d.n)}`);
    figures.push({ n: d.n, how: 'ended', lived: Math.round((d.run.exitedAt - d.started) / 1000), start: d.startFigures, end: d.lastFigures });
    callerStreams.push({ n: d.n, caller: d.run.caller });
    await d.run.stop().catch(() => {});
    d.run = null;
    return;
  }
  d.lastFigures = procFigures(d.run.pid, d.n, 'end') ?? d.lastFigures;
  if (how === 'kill') {
    process.kill(d.run.pid, 'SIGKILL');
    killedAt.push([d.n, Date.now()]);
  } else {
    d.run.pane.key('Escape');
    const rc = await d.run.waitExit(WAIT_MS).catch(() => null);
    if (rc !== 0) problems.push(`node ${d.n} ended with exit code ${rc} when its sysop left the chat`);
  }
  // What the door wrote before it went may still be on its way to the
  // caller: the caller has it all once the door's end of the line closes.
  const closeBy = Date.now() + WAIT_MS;
  while (d.run.caller.endedAt === undefined && !d.run.caller.closed && Date.now() < closeBy) await delay(20);
  if (d.run.caller.endedAt === undefined && !d.run.caller.closed) problems.push(`node ${d.n}: its line to the caller was still open ${WAIT_MS} ms after the door ended`);
  // A message the door showed its caller before it was killed need not
  // have been read off its sysop's screen: it was shown, and its file is
  // gone, so no later door of the node shows it again.
  for (const m of d.run.caller.bytes().toString('latin1').matchAll(ID)) {
    if (sentTo.get(m[1]) === d.n && !seen.has(m[1])) seen.set(m[1], 1);
  }
  figures.push({ n: d.n, how, lived: Math.round((Date.now() - d.started) / 1000), start: d.startFigures, end: d.lastFigures });
  callerStreams.push({ n: d.n, caller: d.run.caller });
  // The pane's script may still be writing the exit code of a killed door
  // into the run's directory while it is removed: a leftover directory is
  // no fault of the door's.
  const r = await d.run.stop().catch((e) => (how === 'kill' ? true : `its run could not be cleaned up: ${e.message}`));
  if (r !== true && how !== 'kill') problems.push(`node ${d.n}: ${r}`);
  d.run = null;
}

const began = Date.now();
let exitCode = 0;
try {
  for (const n of nodes) await start(n);
  const endAt = began + MINUTES * 60000;
  let nextKill = Date.now() + KILL_EVERY_S * 1000;
  const down = new Set();
  const given = new Set(); // ids no longer waited for on the sysop's screen
  while (Date.now() < endAt) {
    // A door that ended by itself is a failure; its node is started again
    // so that the rest of the run goes on.
    for (const [n, d] of door) {
      if (d.run && d.run.exitCode() !== null && !down.has(n)) {
        await stopDoor(d, 'kill');
        down.add(n);
      }
    }
    // A kill, and the door of the node killed before it back up.
    if (Date.now() >= nextKill) {
      nextKill = Date.now() + KILL_EVERY_S * 1000;
      for (const n of [...down]) {
        await start(n);
        down.delete(n);
        restarts++;
      }
      const victim = nodes[random(nodes.length)];
      await stopDoor(door.get(victim), 'kill');
      door.get(victim).killed = true;
      down.add(victim);
      kills++;
    }
    const up = nodes.filter((n) => !down.has(n));
    // Chat on two nodes, from both sides, on every pass: a door whose
    // caller and sysop type nothing ends for inactivity.
    for (let i = 0; i < 2; i++) {
      const run = door.get(up[random(up.length)]).run;
      run.caller.send(words());
      run.pane.type(words());
    }
    // A message its node is up for and has not shown on its sysop's screen
    // for a minute is reported, with what its caller got, and not waited
    // for again.
    for (const [id, t] of sentTo) {
      if (seen.has(id) || given.has(id) || down.has(t)) continue;
      if (Date.now() - Math.max(sentAt.get(id), door.get(t).started) < 60000) continue;
      given.add(id);
      const run = door.get(t).run;
      const gotIt = run.caller.bytes().toString('latin1').includes(`Qq${id}x`);
      const files = fs.readdirSync(h.ra).filter((f) => /^NODE/i.test(f)).map((f) => `${f} (${fs.statSync(path.join(h.ra, f)).size} bytes)`);
      problems.push(`message ${id} to node ${t} was not on its sysop's screen a minute after it was sent (its caller ${gotIt ? 'has' : 'has not'} got it; node files in the host directory: ${files.join(', ') || 'none'}; its log: ${logTail(t, 3)})\n${run.describe()}`);
    }
    const waitedFor = (id) => !seen.has(id) && !given.has(id);
    // One message, now and then to a node that is down: it waits for it.
    // The sender has nothing waiting for it, so no message cuts into its
    // editor (the sends are one at a time).
    const unseenFor = (n) => [...sentTo].some(([id, t]) => t === n && waitedFor(id));
    const free = up.filter((n) => !unseenFor(n));
    // A node keeps two messages waiting at most (one while it is down), so
    // that what it shows at once fits on its screen.
    const waiting = (n) => [...sentTo].filter(([id, t]) => t === n && waitedFor(id)).length;
    const from = free.length > 0 ? free[random(free.length)] : 0;
    const targets = nodes.filter((n) => n !== from && n <= WHOS_ONLINE_SLOTS && waiting(n) < (down.has(n) ? 1 : 2));
    if (from === 0 || targets.length === 0) {
      await serviceAll();
      await delay(100);
      continue;
    }
    await sendMessage(from, targets[random(targets.length)]);
    await serviceAll();
  }
  for (const n of [...down]) {
    await start(n);
    restarts++;
  }
  // Everything sent is shown somewhere before the doors go.
  const drainEnd = Date.now() + WAIT_MS;
  while (Date.now() < drainEnd && [...sent].some((id) => !seen.has(id) && !given.has(id))) {
    await serviceAll();
    await delay(100);
  }
  await delay(1500);
  await serviceAll();
  for (const d of door.values()) await stopDoor(d, 'leave');
} catch (e) {
  problems.push(`the soak stopped: ${e.message}`);
  for (const d of door.values()) if (d.run) await d.run.stop().catch(() => {});
}

const leftover = fs.readdirSync(h.ra).filter((f) => /^NODE/i.test(f)).map((f) => `${f} (${fs.statSync(path.join(h.ra, f)).size} bytes)`);
const received = new Map(); // id -> times it reached its node's caller
for (const { n, caller } of callerStreams) {
  const text = caller.bytes().toString('latin1');
  for (const m of text.matchAll(ID)) {
    // The sender's own editor echoes the text to the sender's caller.
    if (sentTo.get(m[1]) === n) received.set(m[1], (received.get(m[1]) ?? 0) + 1);
  }
}
const delivered = [...sent].filter((id) => received.has(id)).length;
const lost = sent.size - delivered;
const twice = [...received.values()].filter((c) => c > 1).length;
const strays = [...seen.keys()].filter((id) => !sent.has(id)).length;
const sanitizerReports = fs.readdirSync(reports);

console.log(`soak: ${NODES} nodes, ${MINUTES} min, seed ${SEED}, ${sanitized ? 'sanitizer' : 'release'} build, ${kills} kills, ${restarts} restarts, ${Math.round((Date.now() - began) / 1000)} s`);
console.log(`messages sent ${sent.size}, delivered ${delivered}, lost ${lost}, delivered twice ${twice}, seen unsent ${strays}`);
console.log('node  ended  lived s  RSS kB start  RSS kB end  fds start  fds end');
for (const f of figures) {
  console.log(`${String(f.n).padStart(4)}  ${f.how.padEnd(5)}  ${String(f.lived).padStart(7)}  ${String(f.start?.rss ?? '-').padStart(12)}  ${String(f.end?.rss ?? '-').padStart(10)}  ${String(f.start?.fds ?? '-').padStart(9)}  ${String(f.end?.fds ?? '-').padStart(7)}`);
}
if (lost > 0) {
  problems.push(`${lost} messages lost`);
  // What each lost message met, and what the doors left unread.
  for (const id of [...sent].filter((i) => !received.has(i))) {
    const to = sentTo.get(id);
    const kill = killedAt.find(([n, t]) => n === to && t >= sentAt.get(id) - 2000);
    console.log(`lost: message ${id} to node ${to}${kill ? `, node ${to} killed ${kill[1] - sentAt.get(id)} ms after it was sent` : ''}`);
  }
  for (const f of leftover) console.log(`left in the host directory: ${f}`);
}
if (twice > 0) problems.push(`${twice} messages shown twice`);
if (strays > 0) problems.push(`${strays} messages shown that were never sent`);
for (const r of sanitizerReports) problems.push(`sanitizer report ${r}: ${fs.readFileSync(path.join(reports, r), 'utf8').split('\n').slice(0, 3).join(' | ')}`);
if (!sanitized) {
  for (const f of figures) {
    if (f.how !== 'leave') continue;
    // A door whose figures could not be read has not been checked: that is
    // a failure of the soak, not a pass.
    if (!f.start || !f.end) {
      problems.push(`node ${f.n}: its memory and descriptors were not read at the ${f.start ? 'end' : 'start'}`);
      continue;
    }
    if (f.end.fds > f.start.fds) problems.push(`node ${f.n}: descriptors grew from ${f.start.fds} to ${f.end.fds}`);
    if (f.end.rss > f.start.rss + RSS_SLACK_KB) problems.push(`node ${f.n}: memory grew from ${f.start.rss} kB to ${f.end.rss} kB`);
  }
}
for (const e of figureErrors) console.log(`not read: ${e}`);
for (const p of problems) console.log(`FAIL: ${p}`);
if (problems.length > 0) exitCode = 1;
else console.log('ok');
fs.rmSync(reports, { recursive: true, force: true });
h.remove();
process.exit(exitCode);
