// File transfers end to end: ALT-R runs ZDOWN.BAT and ALT-U runs ZUP.BAT in
// the host's directory, each running lrzsz over the caller's line
// (VEXOCHAT_LINK_FD), while the caller runs lrzsz over the same TCP
// connection; the file arrives byte for byte, on a raw link, on a telnet
// link and on a telnet link whose caller takes the BINARY the door offers
// for the transfer's time, and the chat comes back on both screens.
// Run as: node test_sysop_transfers.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { TITLE_DEADLINE_MS, DEFAULT_DEADLINE_MS, TelnetStrip, bothScreens, screensAsBefore, titleBarDrawn, withChat } from './chat_harness.mjs';

const binary = process.argv[2];
// A transfer on a loaded machine: generous, it only bounds a hang.
const TRANSFER_DEADLINE_MS = Number(process.env.VEXO_TRANSFER_MS || 90000);
const FILE_SIZE = 150 * 1024;
const ZRINIT = Buffer.from('**\x18B01', 'latin1'); // the receiver's first frame
const ZRQINIT = Buffer.from('**\x18B00', 'latin1'); // the sender's first frame

const IAC = 255;

const WILL = 251, WONT = 252, DO = 253, DONT = 254, BINARY = 0;

// What the caller's telnet sends: 255 doubled, and outside binary mode a
// CR as CR NUL, as a telnet client does.
function telnetOut(b, binary) {
  const out = [];
  for (const x of b) {
    out.push(x);
    if (x === IAC) out.push(IAC);
    else if (x === 13 && !binary) out.push(0);
  }
  return Buffer.from(out);
}

// A telnet client that takes the door's BINARY offers both ways, and sends
// its bytes in binary (CR bare, a CR LF or CR NUL of the file as it is)
// once its side is agreed; what the door said about BINARY is kept.
class BinaryClient {
  // Hears every negotiation on the connection, from before the program's
  // first bytes to after its last.
  constructor(caller) {
    this.caller = caller;
    this.heard = [];
    this.sending = false;
    const watch = new TelnetStrip((v, o) => this.onOption(v, o));
    caller.sock.on('data', (b) => watch.feed(b));
  }

  onOption(verb, opt) {
    if (opt !== BINARY) return;
    this.heard.push(verb);
    const answer = { [WILL]: DO, [DO]: WILL, [WONT]: DONT, [DONT]: WONT }[verb];
    if (verb === DO) this.sending = true;
    if (verb === DONT) this.sending = false;
    if (!this.caller.sock.destroyed) this.caller.sock.write(Buffer.from([IAC, answer, BINARY]));
  }
}

// Every byte value, CR LF pairs, runs of 255 and ZMODEM's own escapes among
// random bytes.
function testFile() {
  const special = Buffer.from([0, 13, 10, 13, 13, 255, 255, 255, 0x18, 0x11, 0x13, 0x91, 0x93, 0x8d, 0x40, 13, 0]);
  const all = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
  return Buffer.concat([special, all, crypto.randomBytes(FILE_SIZE), special, all]);
}

// Once the door's program sends `trigger`, the caller's side runs lrzsz
// with `args` in `cwd` over the connection until it ends.
function callerRuns(s, { trigger, args, cwd, telnet, binary }) {
  return new Promise((resolve, reject) => {
    const caller = s.caller;
    const tin = telnet ? new TelnetStrip() : null;
    let carry = Buffer.alloc(0);
    let child = null;
    let stderr = '';
    const timer = setTimeout(() => {
      caller.tap = null;
      if (child) child.kill('SIGKILL');
      reject(new Error(`the caller's ${args[0]} ${child ? 'did not finish' : 'never started'} within ${TRANSFER_DEADLINE_MS} ms: ${stderr}\nthe door's side: ${report(s, 'rz.report')}${report(s, 'sz.report')}\nlast bytes: ${JSON.stringify(s.caller.bytes().subarray(-200).toString('latin1'))}`));
    }, TRANSFER_DEADLINE_MS);
    caller.tap = (b) => {
      if (child === null) {
        const look = Buffer.concat([carry, b]);
        if (look.indexOf(trigger) < 0) {
          carry = look.subarray(-16);
          return false;
        }
        child = spawn(args[0], args.slice(1), { cwd, stdio: ['pipe', 'pipe', 'pipe'] });
        child.stdout.on('data', (d) => {
          if (!caller.sock.destroyed) caller.sock.write(telnet ? telnetOut(d, binary?.sending) : d);
        });
        child.stderr.on('data', (d) => {
          stderr += d.toString('latin1');
        });
        child.stdin.on('error', () => {});
        child.on('exit', (code) => {
          clearTimeout(timer);
          caller.tap = null;
          resolve({ code, stderr });
        });
        child.stdin.write(tin ? tin.feed(look) : look);
        return true;
      }
      child.stdin.write(tin ? tin.feed(b) : b);
      return true;
    };
  });
}

// ZDOWN.BAT receives into IN, ZUP.BAT sends the names it is given; both
// speak over the descriptor the door names, and keep their reports.
function prepare(work) {
  fs.writeFileSync(path.join(work, 'ZDOWN.BAT'), [
    '#!/bin/sh',
    'mkdir -p "$RA/IN" && cd "$RA/IN" || exit 1',
    'echo "$1 $2" > "$RA/ZDOWN.ARGS"',
    'exec rz -b -y <&"$VEXOCHAT_LINK_FD" >&"$VEXOCHAT_LINK_FD" 2>"$RA/rz.report"',
    '',
  ].join('\n'), { mode: 0o755 });
  fs.writeFileSync(path.join(work, 'ZUP.BAT'), [
    '#!/bin/sh',
    'shift 2',
    'exec sz -b "$@" <&"$VEXOCHAT_LINK_FD" >&"$VEXOCHAT_LINK_FD" 2>"$RA/sz.report"',
    '',
  ].join('\n'), { mode: 0o755 });
}



const report = (s, name) => (fs.existsSync(path.join(s.work, name)) ? fs.readFileSync(path.join(s.work, name), 'latin1') : '(none)');

// The door's BINARY offers, and their end, as the binary client heard them.
async function binaryOfferedAndEnded(s, client) {
  await s.waitFor('BINARY offered both ways, then ended', () => {
    const h = client.heard;
    const offered = h.indexOf(WILL) >= 0 && h.indexOf(DO) >= 0;
    const ended = h.lastIndexOf(WONT) > h.indexOf(WILL) && h.lastIndexOf(DONT) > h.indexOf(DO);
    return offered && ended ? true : `heard ${JSON.stringify(h)}`;
  });
}

const KINDS = [
  { telnet: false, kind: 'a raw link' },
  { telnet: true, kind: 'a telnet link' },
  // The caller takes BINARY: its CR comes bare, a file's CR NUL and CR LF
  // as they are.
  { telnet: true, binary: true, kind: 'a telnet link in binary' },
];

for (const { telnet, binary: inBinary, kind } of KINDS) {

  test(`ALT-R: the caller's file arrives byte for byte through ZDOWN.BAT on ${kind}`, { timeout: 200000 }, async () => {
    const mine = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-caller-'));
    try {
      const data = testFile();
      fs.writeFileSync(path.join(mine, 'UPLOAD.BIN'), data);
      await withChat(binary, { prepare, telnet }, async (s) => {
        await s.expectAlike('the chat screen', titleBarDrawn(), { deadlineMs: TITLE_DEADLINE_MS });
        s.sysop.type('send it');
        await s.waitFor('the line typed', ({ remote }) => (remote.text(4).includes('send it') ? true : 'not yet'));
        const before = await bothScreens(s);
        const client = inBinary ? new BinaryClient(s.caller) : undefined;
        const done = callerRuns(s, { trigger: ZRINIT, args: ['sz', '-b', 'UPLOAD.BIN'], cwd: mine, telnet, binary: client });
        s.sysop.key('M-r');
        const r = await done;
        assert.equal(r.code, 0, `the caller's sz failed: ${r.stderr}\nthe door's rz: ${report(s, 'rz.report')}`);
        const got = path.join(s.work, 'IN', 'UPLOAD.BIN');
        await s.waitFor('the received file', () => (fs.existsSync(got) && fs.statSync(got).size === data.length ? true : `rz: ${report(s, 'rz.report')}`), DEFAULT_DEADLINE_MS);
        assert.ok(fs.readFileSync(got).equals(data), 'the received file differs');
        assert.equal(fs.readFileSync(path.join(s.work, 'ZDOWN.ARGS'), 'latin1'), '1 38400\n');
        if (client) await binaryOfferedAndEnded(s, client);
        await screensAsBefore(s, 'the chat back on both screens', before);
        s.callerSide.type('thanks');
        await s.expectAlike('the chat going on', (sc) => (sc.text(15).includes('thanks') ? true : `row 15 reads |${sc.text(15)}|`));
      });
    } finally {
      fs.rmSync(mine, { recursive: true, force: true });
    }
  });

  test(`ALT-U: the sysop's file reaches the caller byte for byte through ZUP.BAT on ${kind}`, { timeout: 200000 }, async () => {
    const mine = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-caller-'));
    try {
      const data = testFile();
      await withChat(binary, { prepare: (w) => {
        prepare(w);
        fs.writeFileSync(path.join(w, 'DOWN.BIN'), data);
      }, telnet }, async (s) => {
        await s.expectAlike('the chat screen', titleBarDrawn(), { deadlineMs: TITLE_DEADLINE_MS });
        const before = await bothScreens(s);
        s.sysop.key('M-u');
        await s.waitFor('the uploader box', ({ local }) => (local.text(4).includes('QOR-MENU Uploader') ? true : `row 4 reads |${local.text(4)}|`));
        const client = inBinary ? new BinaryClient(s.caller) : undefined;
        const done = callerRuns(s, { trigger: ZRQINIT, args: ['rz', '-b', '-y'], cwd: mine, telnet, binary: client });
        s.sysop.type('DOWN.BIN');
        s.sysop.key('Enter');
        const r = await done;
        assert.equal(r.code, 0, `the caller's rz failed: ${r.stderr}\nthe door's sz: ${report(s, 'sz.report')}`);
        assert.ok(fs.readFileSync(path.join(mine, 'DOWN.BIN')).equals(data), 'the file the caller got differs');
        if (client) await binaryOfferedAndEnded(s, client);
        await screensAsBefore(s, 'the chat back on both screens', before);
      });
    } finally {
      fs.rmSync(mine, { recursive: true, force: true });
    }
  });
}
