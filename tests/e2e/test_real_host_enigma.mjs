// The door under a real BBS host: ENiGMA½, installed once under the build
// directory from the shared host directory, runs the door installed into a
// prefix (cmake --install) through the README's own entries for it. A
// telnet caller logs in (Sam Sysop / secret123), picks the entry from a
// menu, and chats with the sysop, who attaches with vexochat-console; both
// type lines, Enter and Backspace, and the caller's screen and the
// console's are compared cell by cell. ESC takes the caller back to the
// host's menu; a hang-up in the middle of the chat ends the door, with no
// process of it left. A second host runs as an ordinary user with an
// entry whose `env` is all the door gets.
//
// Run as: node test_real_host_enigma.mjs <path to vexochat> [row name filter]
// Skipped (exit 77, a line saying why) without the shared host directory,
// or when the host cannot be installed for want of the network.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { CALLER, DEFAULT_DEADLINE_MS, END_DEADLINE_MS, SYSOP, TITLE_DEADLINE_MS, describeDiffs, diffScreens, modelWindow, screensAlike, titleBarDrawn, toBytes, windowHolds } from './chat_harness.mjs';
import { EnigmaHost, HOST_START_DEADLINE_MS, TelnetCaller, alive, asUser, environOf, hostSources, installHost, ordinaryUser, processesOf, readmeRecipe, removeUser, until } from './enigma_host.mjs';
import { Pane, listFiles } from './host_dir.mjs';

const SKIP = 77;
const binary = fs.realpathSync(process.argv[2] ?? '');
const filter = process.argv[3];
const buildDir = path.dirname(binary);
const MENU_MARK = 'VXMENU';

function skipAll(why) {
  console.log(`SKIP: the door under ENiGMA½: ${why}`);
  process.exit(SKIP);
}

const sources = hostSources();
if (!sources) skipAll('../shared/hosts/enigma is not there');
const install = installHost(sources, path.join(buildDir, 'enigma-host'));
if (install.skip) skipAll(install.skip);
const hostDir = install.dir;

// ---------------------------------------------------------------------------
// The door installed into a prefix, as a sysop installs it

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-enigma-'));
fs.chmodSync(root, 0o755);
const prefix = path.join(root, 'prefix');
try {
  execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], { stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
} catch (e) {
  fs.rmSync(root, { recursive: true, force: true });
  throw new Error(`cmake --install ${buildDir} --prefix ${prefix} failed: ${e.stderr}`);
}
const bin = path.join(prefix, 'bin');
const door = path.join(bin, 'vexochat');
const consoleTool = path.join(bin, 'vexochat-console');
const recipe = readmeRecipe(hostDir, bin);

// The README's socket script, where it says to put it.
for (const script of recipe.scripts) {
  const m = /^#\s*(\S+):\s*args:\s*(\[.*\])\s*$/m.exec(script);
  if (!m) continue;
  fs.writeFileSync(m[1], script, { mode: 0o755 });
  recipe.socketScript = { path: m[1], args: JSON.parse(m[2]) };
}

// The entries: the README's own where it has one for the purpose, else its
// first entry changed as its text says.
function entry(pick, derive) {
  const all = Object.values(recipe.entries).map((e) => e.config ? e : { config: e });
  const found = all.find((e) => pick(e.config));
  if (found) return structuredClone(found);
  const base = structuredClone(all[0]);
  derive(base.config);
  return base;
}
const isStdio = (c) => (c.io ?? 'stdio') === 'stdio';
const isPage = (c) => c.args.includes('/R');
const ENTRIES = {
  stdio: () => entry((c) => isStdio(c) && c.dropFileType === 'DOOR32' && !isPage(c) && (c.encoding ?? 'cp437') === 'cp437' && !c.env, () => {}),
  socket: () => entry((c) => c.io === 'socket' && !isPage(c), (c) => {
    assert.ok(recipe.socketScript, 'the README has no socket script with an "args:" line');
    Object.assign(c, { io: 'socket', dropFileType: 'DOOR', cmd: recipe.socketScript.path, args: recipe.socketScript.args });
  }),
  utf8: () => entry((c) => c.encoding === 'utf8', (c) => Object.assign(c, { encoding: 'utf8', env: { VEXOCHAT_CHARSET: 'utf8' } })),
  // encoding: utf8 with the door's default: it asks the caller's terminal,
  // which the host's UTF-8 reaches as one character.
  utf8auto: () => entry((c) => c.encoding === 'utf8' && !c.env, (c) => Object.assign(c, { encoding: 'utf8' })),
  // Page mode: /R as the fourth parameter, the places before it filled.
  page: () => entry((c) => isPage(c), (c) => {
    c.args = [...c.args];
    while (c.args.length < 3) c.args.push('-');
    c.args.push('/R');
  }),
};

// The host's menu after login: a key per entry.
function menusFor(entries, name) {
  const art = path.join(root, `VXMENU-${name}.ASC`);
  fs.writeFileSync(art, `${MENU_MARK}: ${Object.keys(entries).map((k, i) => `${i + 1} ${k}`).join('  ')}\r\n`);
  const menus = {
    vxMenu: {
      desc: 'Doors',
      art,
      prompt: 'menuCommand',
      submit: Object.keys(entries).map((k, i) => ({ value: { command: String(i + 1) }, action: `@menu:door_${k}` })),
    },
  };
  for (const [k, e] of Object.entries(entries)) menus[`door_${k}`] = { ...e, desc: e.desc ?? 'VexoChat', next: 'vxMenu' };
  return menus;
}
const PROMPTS = {
  menuCommand: {
    art: 'MNUPRMT',
    mci: { TL1: {}, ET2: { argName: 'command', width: 20, maxLength: 20, submit: true, textStyle: 'upper', focus: true } },
  },
};

// ---------------------------------------------------------------------------
// The sysop's console

// vexochat-console -n NODE as the host's user, in the host's runtime
// directory (none for a daemon).
class Console {
  constructor(user, node, runtimeDir) {
    this.pane = new Pane(root);
    const script = path.join(root, `console-${this.pane.socket}.sh`);
    const argv = asUser(user, [consoleTool, '-n', String(node)]);
    fs.writeFileSync(script, [
      'export LANG=C.UTF-8 LC_ALL=C.UTF-8',
      'unset XDG_RUNTIME_DIR VEXOCHAT_CONSOLE',
      runtimeDir ? `export XDG_RUNTIME_DIR='${runtimeDir}'` : ':',
      `${argv.map((a) => `'${a}'`).join(' ')}`,
      'echo "console ended: $?"',
      'exec tail -f /dev/null',
      '',
    ].join('\n'));
    this.pane.start(script);
  }

  screen() {
    return this.pane.capture();
  }

  text() {
    const s = this.screen();
    return Array.from({ length: 25 }, (_, i) => `  ${String(i + 1).padStart(2)}|${s.text(i + 1).replace(/\s+$/, '')}`).join('\n');
  }

  // ASCII as key codes; anything else literally, in UTF-8, as a UTF-8
  // terminal sends it.
  type(t) {
    for (const run of t.match(/[\x00-\x7f]+|[^\x00-\x7f]+/g) ?? []) {
      if (run.charCodeAt(0) < 128) this.pane.type(run);
      else this.pane.run(['send-keys', '-t', 'door', '-l', '--', run]);
    }
  }

  key(k) {
    this.pane.key(k);
  }

  stop() {
    this.pane.kill();
  }
}

// ---------------------------------------------------------------------------
// A call

// The host decodes a UTF-8 door's output one read of its pty at a time
// (core/door.js: iconv's decode of each chunk, no streaming decoder), and a
// pty gives at most 4096 bytes a read wherever they end, so when the host
// falls behind (a loaded machine) a character cut at that point reaches
// the caller as two U+FFFD. The door writes whole characters and cannot
// prevent it; the screens are not compared once the caller's shows one.
class HostSplit extends Error {
  constructor(diffs, bytes) {
    const at = bytes.indexOf(Buffer.from('\ufffd'));
    super(`the host split a UTF-8 character of the door's between two reads of its pty, so the caller's screen ` +
      `shows U+FFFD (first at byte ${at} of ${bytes.length} the caller got) and can no longer be compared: ${diffs.split('\n')[0]}`);
    this.hostSplit = true;
  }
}

class Call {
  constructor(host, { ttype = 'ansi', utf8 = false } = {}) {
    this.host = host;
    this.caller = new TelnetCaller({ port: host.port, ttype, utf8 });
  }

  async describe() {
    const parts = [await this.caller.describe()];
    if (this.console) parts.push(`the console:\n${this.console.text()}`);
    parts.push(`door processes: ${processesOf(door).join(' ') || 'none'}`);
    parts.push(this.host.logTail(25));
    return parts.join('\n');
  }

  async login() {
    await this.caller.connect();
    await this.fieldReady('the login form', 'LOGIN', HOST_START_DEADLINE_MS);
    this.caller.type('Sam Sysop\r');
    this.caller.type('secret123\r');
    await this.menuReady();
  }

  // A form of the host takes keys once it has put the cursor into its
  // field: on the row of `label`, shown again after the form was drawn.
  async fieldReady(what, label, deadlineMs = DEFAULT_DEADLINE_MS) {
    return until(what, async () => {
      const s = await this.caller.screen();
      const row = Array.from({ length: 25 }, (_, i) => s.text(i + 1)).findIndex((r) => r.includes(label)) + 1;
      if (!row) return `no ${label} on the screen`;
      const shown = this.caller.bytes().toString('latin1').match(/\x1b\[\?25[hl]/g) ?? [];
      if (shown.at(-1) !== '\x1b[?25h') return 'the cursor is hidden';
      return s.cursor.row === row || `the cursor is at row ${s.cursor.row}, not ${row}`;
    }, deadlineMs, () => this.describe());
  }

  async menuReady() {
    await this.caller.waitText('the host\'s menu', MENU_MARK, DEFAULT_DEADLINE_MS, () => this.describe());
    await this.fieldReady('the host\'s menu prompt', 'cmd:');
  }

  async pick(n) {
    await this.menuReady();
    this.caller.type(`${n}\r`);
  }

  attach(user, node, runtimeDir) {
    this.console = new Console(user, node, runtimeDir);
  }

  async alike(what, checks = [], deadlineMs = DEFAULT_DEADLINE_MS) {
    await until(what, async () => {
      const local = this.console.screen();
      const remote = await this.caller.screen();
      const diffs = diffScreens(local, remote);
      if (this.caller.utf8 && diffs.some((d) => d.remote.g === '\ufffd')) throw new HostSplit(describeDiffs(diffs, local, remote), this.caller.bytes());
      return screensAlike(local, remote, checks, ['console', 'caller']);
    }, deadlineMs, () => this.describe());
  }

  close() {
    this.caller.close();
    if (this.console) this.console.stop();
  }
}

// ---------------------------------------------------------------------------
// The hosts

// The host of the README's entries runs as we do (root on CI), as from a
// sysop's session with a runtime and a state directory of its own. The
// second runs as a daemon does, with neither, as an ordinary user (one of
// its own for this run when we are root, so that runs beside each other
// never share the user's directories), with one entry whose `env` is all
// the door gets.
const ORDINARY = `vexo-bbs-${process.pid}`;
const SCRUBBED_ENV = { VEXOCHAT_CHARSET: 'cp437' };
const hosts = {};

function hostFor(row) {
  if (!hosts[row.host]) {
    const entries = row.host === 'ordinary'
      ? { scrubbed: { ...ENTRIES.stdio(), config: { ...ENTRIES.stdio().config, env: SCRUBBED_ENV } } }
      : Object.fromEntries(Object.entries(ENTRIES).map(([k, f]) => [k, f()]));
    const user = row.host === 'ordinary' ? ordinaryUser(ORDINARY) : null;
    hosts[row.host] = { entries, user, started: null };
  }
  const h = hosts[row.host];
  h.started ??= (async () => {
    if (h.user?.skip) return h;
    const env = {};
    if (row.host === 'readme') {
      for (const [k, d] of [['XDG_RUNTIME_DIR', 'run'], ['XDG_STATE_HOME', 'state']]) {
        env[k] = path.join(root, d);
        fs.mkdirSync(env[k], { mode: 0o700 });
      }
    }
    h.env = env;
    h.host = new EnigmaHost({ hostDir, root: path.join(root, `host-${row.host}`), user: h.user, menus: menusFor(h.entries, row.host), prompts: PROMPTS, env });
    await h.host.start();
    console.log(`the ${row.host} host (${h.user ? `user ${h.user.name}` : 'our own user'}) listens on port ${h.host.port} after ${h.host.startMs} ms`);
    return h;
  })();
  return h.started;
}

after(async () => {
  for (const h of Object.values(hosts)) {
    if (h.host) await h.host.stop();
    removeUser(h.user);
  }
  fs.rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
});

// ---------------------------------------------------------------------------
// The chat, both ways

// Both sides type lines with Enter and Backspace; after each run of keys
// the two screens are alike, cell by cell, and the window shows what the
// keys make of it. The caller's Backspace is DEL, as most terminals send.
async function chatBothWays(call, { utf8 = false } = {}) {
  const keys = { sysop: [], caller: [] };
  const steps = [
    ['caller', 'line one\rline two'],
    ['caller', '\x7f\x7f\x7fTWO\r3rd'],
    ['sysop', 'hello caller\rsecond'],
    ['sysop', ['BSpace', 'BSpace'], 'ND\rthird'],
    ['caller', '\rfour'],
  ];
  if (utf8) steps.push(['caller', ' Größe'], ['sysop', ' Ärger']);
  for (const [side, ...parts] of steps) {
    for (const part of parts) {
      if (Array.isArray(part)) {
        for (const k of part) {
          call.console.key(k);
          keys[side].push(8);
        }
      } else if (side === 'caller') {
        call.caller.type(part);
        keys.caller.push(...keysOf(part.replace(/\x7f/g, '\b')));
      } else {
        call.console.type(part);
        keys.sysop.push(...keysOf(part));
      }
    }
    const win = side === 'sysop' ? SYSOP : CALLER;
    const want = modelWindow(win, keys[side]);
    await call.alike(`the ${side}'s keys ${JSON.stringify(parts)} on both screens`, [titleBarDrawn(), windowHolds(win, want.rows)]);
  }
}

// A console's sysop keys are typed as tmux key codes; UTF-8 text literally.
function keysOf(text) {
  return [...toBytes(text)];
}

// ---------------------------------------------------------------------------
// The rows

// Each row: the host ('readme' or 'ordinary', above), the entry, the
// caller's terminal, how the call ends ('esc': back to the host's menu;
// 'hangup': the line drops in the middle of the chat), and `waitsFor`:
// parts of the row that a known fault of the door keeps from passing, each
// skipped with the name of the fix it waits for (`row`: all of it).
//   console  the sysop's console attaches and shows what the caller sees
//   typing   both sides type lines, Enter and Backspace
//   prefix   the door writes nothing beside its program
const ROWS = [
  { name: 'io: stdio with DOOR32.SYS', host: 'readme', entry: 'stdio', end: 'esc' },
  { name: 'io: socket with DOOR.SYS and the README\'s script', host: 'readme', entry: 'socket', end: 'hangup' },
  { name: 'encoding: utf8, a UTF-8 caller', host: 'readme', entry: 'utf8', ttype: 'xterm', utf8: true, end: 'hangup' },
  { name: 'encoding: utf8 and no character set set, a UTF-8 caller', host: 'readme', entry: 'utf8auto', ttype: 'xterm', utf8: true, end: 'hangup' },
  { name: 'page mode (/R), answered from vexochat-console', host: 'readme', entry: 'page', page: true, end: 'esc' },
  {
    name: 'installed in a prefix, run by an ordinary user with a scrubbed environment', host: 'ordinary', entry: 'scrubbed', end: 'esc',
    scrubbed: true,
  },
];

// Runs one part of a row as a subtest, or skips it with the fix it waits
// for, or when a part it needs did not pass. True when it passed.
// VEXO_RUN_KNOWN_FAULTS=1 runs them all the same, to see whether a fix has
// come.
const RUN_KNOWN = process.env.VEXO_RUN_KNOWN_FAULTS === '1';
async function part(t, row, name, what, fn, { needs } = {}) {
  const waits = RUN_KNOWN ? null : row.waitsFor?.[name];
  const skip = waits ? `a known fault, waiting for ${waits}` : needs && !needs.ok ? `it needs "${needs.what}", which did not pass` : false;
  if (skip) console.log(`SKIP: under ENiGMA½, ${row.name}: ${what}: ${skip}`);
  let ok = false;
  await t.test(what, skip ? { skip } : {}, async (st) => {
    try {
      await fn();
      ok = true;
    } catch (e) {
      if (!e.hostSplit) throw e;
      console.log(`SKIP: under ENiGMA½, ${row.name}: ${what}: ${e.message}`);
      st.skip(e.message);
    }
  });
  return { ok, what };
}

async function runRow(t, row) {
  if (row.waitsFor?.row && !RUN_KNOWN) {
    console.log(`SKIP: under ENiGMA½, ${row.name}: a known fault, waiting for ${row.waitsFor.row}`);
    t.skip(`a known fault, waiting for ${row.waitsFor.row}`);
    return;
  }
  const h = await hostFor(row);
  if (h.user?.skip) {
    console.log(`SKIP: under ENiGMA½, ${row.name}: ${h.user.skip}`);
    t.skip(h.user.skip);
    return;
  }
  const { host, user } = h;
  const index = Object.keys(h.entries).indexOf(row.entry) + 1;
  const before = listFiles(prefix);
  const exitsBefore = host.logRecords(/^Door exited/).length;
  const spawnedBefore = host.logRecords(/^External door process spawned/).length;
  // The chat reaches the caller, or the door has ended without it.
  const chatAtCaller = () => until('the chat screen at the caller', async () => {
    const exit = host.logRecords(/^Door exited/)[exitsBefore];
    if (exit) throw new Error(`the door ended (exit code ${exit.exitCode}) before the caller saw the chat\n${await call.describe()}`);
    const screen = await call.caller.screen();
    // A frame character that the host split (see HostSplit) leaves the title.
    if (row.utf8 && screen.text(13).includes('\ufffd') && screen.text(13).includes('ZUDOV!')) return true;
    return titleBarDrawn()(screen);
  }, TITLE_DEADLINE_MS, () => call.describe());
  const call = new Call(host, { ttype: row.ttype, utf8: row.utf8 });
  try {
    await call.login();
    await call.pick(index);
    const spawned = await until('the host to start the door', () => host.logRecords(/^External door process spawned/)[spawnedBefore] ?? 'not yet',
      DEFAULT_DEADLINE_MS, () => call.describe());
    // The caller sees the chat, or in page mode the prompt for a reason.
    if (row.page) await call.caller.waitText('the page prompt at the caller', PAGE_PROMPT, TITLE_DEADLINE_MS, () => call.describe());
    else await chatAtCaller();
    if (row.scrubbed) {
      // What the host passed: the entry's map, the working directory and
      // the terminal's type, nothing else; and not as root.
      const env = environOf(spawned.processId);
      assert.deepEqual(Object.keys(env).sort(), [...Object.keys(SCRUBBED_ENV), 'PWD', 'TERM'].sort(), `the door's environment: ${JSON.stringify(env)}`);
      assert.notEqual(fs.statSync(`/proc/${spawned.processId}`).uid, 0, 'the door runs as root');
    }
    const consoleUp = await part(t, row, 'console', 'the console attaches and shows the caller\'s screen', async () => {
      assert.ok(Number.isInteger(spawned.nodeId), `the host's log names no node: ${JSON.stringify(spawned)}`);
      call.attach(user, spawned.nodeId, h.env.XDG_RUNTIME_DIR);
      if (row.page) {
        call.caller.type('chat please\r');
        await until('the page on the console', () => (call.console.screen().text(16, 15, 11) === 'chat please' ? true : 'not yet'), DEFAULT_DEADLINE_MS, () => call.describe());
        call.console.key('Enter');
      }
      await call.alike('the chat screen on both sides', [titleBarDrawn()], TITLE_DEADLINE_MS);
    });
    // A page only the console answers; ESC leaves it.
    if (!row.page || consoleUp.ok) await chatAtCaller();
    const duringChat = listFiles(prefix);
    await part(t, row, 'typing', 'both sides type lines, Enter and Backspace', () => chatBothWays(call, { utf8: row.utf8 }), { needs: consoleUp });
    if (row.end === 'esc') {
      call.caller.type('\x1b');
      await call.menuReady();
    } else {
      call.caller.hangUp();
    }
    // Nothing of it is left: no process of the program, and not the one the
    // host started (the README's script runs the door in its place).
    await until('the door to end', () => {
      const left = [...new Set([...processesOf(door), ...(alive(spawned.processId) ? [spawned.processId] : [])])];
      return left.length === 0 ? true : `still running: ${left.join(' ')}`;
    }, END_DEADLINE_MS, () => call.describe());
    await until('the host to log the door\'s end', () => host.logRecords(/^Door exited/).length > exitsBefore || 'not yet', DEFAULT_DEADLINE_MS, () => call.describe());
    const exit = host.logRecords(/^Door exited/).at(-1);
    assert.equal(exit.exitCode, 0, `the door's exit code: ${JSON.stringify(exit)}`);
    await part(t, row, 'prefix', 'nothing is written beside the program', () => {
      for (const [when, files] of [['while the chat ran', duringChat], ['after the door', listFiles(prefix)]]) {
        const made = Object.keys(files).filter((f) => files[f] !== before[f]);
        assert.deepEqual(made, [], `${when}, the prefix held what the door made: ${made.map((f) => `${f} (${files[f]} bytes)`).join(', ')}`);
      }
    });
  } finally {
    call.close();
  }
}

const PAGE_PROMPT = 'Type Here yar reason man ;-)';

for (const row of ROWS) {
  if (filter && !row.name.includes(filter)) continue;
  test(row.name, { timeout: HOST_START_DEADLINE_MS + 300000 }, (t) => runRow(t, row));
}
