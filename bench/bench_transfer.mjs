// File transfers through the door against the same transfer without it,
// over loopback, with lrzsz: sz straight into rz, then ALT-R (the caller's
// sz into the door's ZDOWN.BAT running rz on the relay) and ALT-U (the
// door's ZUP.BAT running sz, into the caller's rz), on a raw link and on a
// telnet link. The caller's side is the same in every row: a TCP
// connection whose bytes are piped to and from the caller's lrzsz. Every
// file is compared with the one sent; a difference fails the run.
// Run as: node bench/bench_transfer.mjs <path to vexochat> [--mb N]
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const E2E = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'e2e');
const { TelnetStrip } = await import(path.join(E2E, 'chat_harness.mjs'));
const { HostSystem, chatUp, startDoor, until } = await import(path.join(E2E, 'host_dir.mjs'));

const binary = process.argv[2];
if (!binary || !fs.existsSync(binary)) {
  console.error('usage: node bench/bench_transfer.mjs <path to vexochat> [--mb N]');
  process.exit(2);
}
const mbAt = process.argv.indexOf('--mb');
const MB = mbAt > 0 ? Number(process.argv[mbAt + 1]) : 16;
const DEADLINE_MS = 300000;
const ZRINIT = Buffer.from('**\x18B01', 'latin1');
const ZRQINIT = Buffer.from('**\x18B00', 'latin1');
const IAC = 255;
const IAC_BYTE = Buffer.from([IAC]);
const NUL_BYTE = Buffer.from([0]);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-bench-transfer-'));
const data = crypto.randomBytes(MB * 1024 * 1024);
const source = path.join(work, 'FILE.BIN');
fs.writeFileSync(source, data);

function run(cmd, args, cwd) {
  const child = spawn(cmd, args, { cwd, stdio: ['pipe', 'pipe', 'pipe'] });
  child.stdin.on('error', () => {});
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d.toString('latin1');
  });
  child.done = new Promise((resolve) => child.on('exit', (code) => resolve({ code, stderr })));
  return child;
}

function fresh(name) {
  const d = path.join(work, name);
  fs.mkdirSync(d);
  return d;
}

function identical(file) {
  return fs.existsSync(file) && fs.readFileSync(file).equals(data);
}

// sz straight into rz through one loopback connection, each end piped as
// the caller's side is piped below.
async function direct() {
  const into = fresh('direct');
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const accepted = new Promise((r) => server.once('connection', r));
  const a = net.connect(server.address().port, '127.0.0.1');
  const b = await accepted;
  const start = process.hrtime.bigint();
  const rz = run('rz', ['-b', '-y'], into);
  const sz = run('sz', ['-b', source], work);
  rz.stdout.on('data', (d) => b.write(d));
  b.on('data', (d) => rz.stdin.write(d));
  sz.stdout.on('data', (d) => a.write(d));
  a.on('data', (d) => sz.stdin.write(d));
  const [r1, r2] = await Promise.all([sz.done, rz.done]);
  const s = Number(process.hrtime.bigint() - start) / 1e9;
  a.destroy();
  b.destroy();
  server.close();
  if (r1.code !== 0 || r2.code !== 0) throw new Error(`direct transfer failed: ${r1.stderr} ${r2.stderr}`);
  return { s, same: identical(path.join(into, 'FILE.BIN')) };
}

// The caller's lrzsz, started when the door's program sends `trigger`.
function callerSide(caller, { trigger, args, cwd, telnet }) {
  return new Promise((resolve) => {
    const strip = telnet ? new TelnetStrip() : null;
    let carry = Buffer.alloc(0);
    let child = null;
    let start = 0n;
    // A telnet client's side outside binary mode: 255 doubled, CR as CR
    // NUL; written so that the caller's side costs little beside the door.
    const out = (d) => {
      if (!telnet) return d;
      const parts = [];
      let from = 0;
      for (let i = 0; i < d.length; i++) {
        const x = d[i];
        if (x !== IAC && x !== 13) continue;
        parts.push(d.subarray(from, i + 1), x === IAC ? IAC_BYTE : NUL_BYTE);
        from = i + 1;
      }
      parts.push(d.subarray(from));
      return Buffer.concat(parts);
    };
    const stripped = (b) => (!strip ? b : strip.state === 'data' && b.indexOf(IAC) < 0 ? b : strip.feed(b));
    caller.tap = (b) => {
      const bytes = stripped(b);
      if (child === null) {
        const look = Buffer.concat([carry, bytes]);
        if (look.indexOf(trigger) < 0) {
          carry = look.subarray(-16);
          return true;
        }
        start = process.hrtime.bigint();
        child = run(args[0], args.slice(1), cwd);
        child.stdout.on('data', (d) => {
          if (!caller.sock.destroyed) caller.sock.write(out(d));
        });
        child.done.then((r) => {
          caller.tap = null;
          resolve({ ...r, s: Number(process.hrtime.bigint() - start) / 1e9 });
        });
        child.stdin.write(look);
        return true;
      }
      child.stdin.write(bytes);
      return true;
    };
  });
}

async function throughDoor(way, telnet) {
  const h = HostSystem.create(binary, { nodes: [1] });
  const mine = fresh(`${way}-${telnet ? 'telnet' : 'raw'}`);
  fs.writeFileSync(path.join(h.ra, 'ZDOWN.BAT'), '#!/bin/sh\nmkdir -p "$RA/IN" && cd "$RA/IN" || exit 1\nexec rz -b -y <&"$VEXOCHAT_LINK_FD" >&"$VEXOCHAT_LINK_FD" 2>/dev/null\n', { mode: 0o755 });
  fs.writeFileSync(path.join(h.ra, 'ZUP.BAT'), '#!/bin/sh\nshift 2\nexec sz -b "$@" <&"$VEXOCHAT_LINK_FD" >&"$VEXOCHAT_LINK_FD" 2>/dev/null\n', { mode: 0o755 });
  if (way === 'ALT-U') fs.copyFileSync(source, path.join(h.nodeDir(1), 'FILE.BIN'));
  const run_ = await startDoor({ binary, cwd: h.nodeDir(1), ra: h.ra, telnet });
  try {
    await run_.waitLocal('the chat', chatUp());
    let r;
    if (way === 'ALT-R') {
      const done = callerSide(run_.caller, { trigger: ZRINIT, args: ['sz', '-b', source], cwd: work, telnet });
      run_.pane.key('M-r');
      r = await done;
      const got = path.join(h.ra, 'IN', 'FILE.BIN');
      await until('the received file', () => (fs.existsSync(got) && fs.statSync(got).size === data.length ? true : 'not yet'), DEADLINE_MS);
      r.same = identical(got);
    } else {
      run_.pane.key('M-u');
      await run_.waitLocal('the uploader box', (s) => (s.text(4).includes('QOR-MENU Uploader') ? true : 'not yet'));
      const done = callerSide(run_.caller, { trigger: ZRQINIT, args: ['rz', '-b', '-y'], cwd: mine, telnet });
      run_.pane.type('FILE.BIN');
      run_.pane.key('Enter');
      r = await done;
      r.same = identical(path.join(mine, 'FILE.BIN'));
    }
    if (r.code !== 0) throw new Error(`${way} failed: ${r.stderr}`);
    await run_.waitLocal('the chat again', chatUp(), DEADLINE_MS);
    run_.pane.key('Escape');
    await run_.waitExit();
    return r;
  } finally {
    await run_.stop();
    h.remove();
  }
}

let failed = false;
const rows = [];
try {
  const base = await direct();
  rows.push(['sz into rz, no door', base]);
  for (const telnet of [false, true]) {
    for (const way of ['ALT-R', 'ALT-U']) {
      rows.push([`${way} through the door, ${telnet ? 'telnet' : 'raw'} link`, await throughDoor(way, telnet)]);
    }
  }
  console.log(`transfer of ${MB} MiB over loopback (lrzsz)     seconds    MiB/s   of direct  same bytes`);
  for (const [name, r] of rows) {
    const ratio = base.s / r.s;
    console.log(`${name.padEnd(42)} ${r.s.toFixed(2).padStart(8)} ${(MB / r.s).toFixed(1).padStart(8)} ${ratio.toFixed(2).padStart(11)}  ${r.same ? 'yes' : 'NO'}`);
    if (!r.same) failed = true;
  }
} catch (e) {
  console.error(`bench_transfer: ${e.message}`);
  failed = true;
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
