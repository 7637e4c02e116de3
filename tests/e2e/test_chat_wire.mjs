// The line under strain, with the real door over TCP and the sysop in tmux:
// a caller whose terminal stops reading never locks the sysop out (keys
// still show and act, ESC still ends the door, which sleeps meanwhile), and
// a caller's paste of megabytes never freezes the sysop's screen (a sysop
// key shows within moments, and the paste arrives whole and in order).
// The figures themselves are bench/'s; the bounds here only catch a hang.
// Run as: node test_chat_wire.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { CALLER, DEFAULT_DEADLINE_MS, SYSOP, titleBarDrawn } from './chat_harness.mjs';
import { cpuSeconds } from './nodes_harness.mjs';
import { withDoor } from './door_with_macros.mjs';

const binary = process.argv[2];
const DEADLINE_MS = DEFAULT_DEADLINE_MS;  // a bound on a hang on a loaded machine

function rssKb(pid) {
  const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : 0;
}

// What the door's socket to the caller still holds unsent, from the
// kernel's table of TCP sockets: the one whose far end is the caller's port.
function sendQueue(callerPort) {
  const port = callerPort.toString(16).toUpperCase().padStart(4, '0');
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    if (!fs.existsSync(file)) continue;
    for (const line of fs.readFileSync(file, 'utf8').split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length < 5 || f[3] !== '01') continue;
      if (f[2].split(':')[1] !== port) continue;
      return parseInt(f[4].split(':')[0], 16);
    }
  }
  return -1;
}

// The sysop's window on the local screen holds `text` somewhere.
function sysopWindowHas(text) {
  return (s) => {
    for (let r = SYSOP.top; r <= SYSOP.bottom; ++r) if (s.text(r, SYSOP.left, SYSOP.width).includes(text)) return true;
    return `no "${text}" in the sysop's window`;
  };
}

async function until(what, fn, deadlineMs = DEADLINE_MS) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const r = await fn();
    if (r === true) return;
    if (Date.now() > end) throw new Error(`${what}: not reached within ${deadlineMs} ms${typeof r === 'string' ? `: ${r}` : ''}`);
    await delay(50);
  }
}

// How the sysop ends the stalled chat, and the log line that tells it.
const ENDINGS = [
  { key: 'Escape', what: 'ESC ends the chat', logged: 'VexoChat Down ;-(' },
  { key: 'M-h', what: 'ALT-H hangs up', logged: 'QOR-DOOR :  SYSOP FORCED HANGUP' },
];

for (const ending of ENDINGS) test(`a caller who stops reading: the sysop types on, ${ending.what}, the door sleeps meanwhile`, { timeout: 180000 }, async () => {
  await withDoor(binary, {}, async (s) => {
    await s.waitAlike('the chat screen', titleBarDrawn());
    // The caller's terminal stops reading: what the door sends piles up in
    // the caller's receive buffer and then in the door's send buffer.
    s.caller.sock.pause();
    // The sysop shows the caller a file of some megabytes (/VIEW), more
    // than the kernel's buffers hold: the line stalls, the door's send
    // queue stays put.
    const line = 'The quick brown fox jumps over the lazy dog, line after line.\r\n';
    fs.writeFileSync(path.join(s.work, 'BIG.TXT'), line.repeat(Math.ceil((12 << 20) / line.length)), 'binary');
    s.sysopType('/view ');
    s.sysopType('BIG.TXT\r');
    let last = -1;
    let still = 0;
    await until('the line to stall', async () => {
      await delay(300);
      const q = sendQueue(s.caller.port);
      still = q > 0 && q === last ? still + 1 : 0;
      last = q;
      return still >= 3 ? true : `send queue ${q}`;
    }, 60000);
    // The file's end comes, dropped: the door waits for a key to leave it.
    await until('the end of the file on the local screen', () => (s.local().text(24, 1, 20).startsWith('The quick brown fox') || s.local().text(23, 1, 20).startsWith('The quick brown fox') ? true : 'showing'));
    s.sysopKey('Enter');
    await s.waitFor('the chat screen back', ({ local }) => titleBarDrawn()(local));

    // The sysop's typing shows while nothing can be sent.
    s.sysopType('still here');
    await until('the sysop\'s text on the local screen', () => sysopWindowHas('still here')(s.local()));

    // The door sleeps while the line is stalled: its processor time over a
    // few seconds is far from a spinning core's.
    const t0 = Date.now();
    const c0 = cpuSeconds(s.pid);
    await delay(3000);
    const share = (cpuSeconds(s.pid) - c0) / ((Date.now() - t0) / 1000);
    assert.ok(share < 0.25, `the door used ${(share * 100).toFixed(1)} % of a core while the line was stalled`);
    assert.ok(rssKb(s.pid) < 64 * 1024, `the door holds ${rssKb(s.pid)} kB`);

    // The sysop's key ends it: what cannot be sent is dropped, the log
    // lines and the caller's record are written.
    s.sysopKey(ending.key);
    assert.equal(await s.waitExit(DEADLINE_MS), 0, 'exit code');
    const log = s.logLines();
    assert.deepEqual(log.slice(0, 4), ["QOR-DOOR :  caller's terminal: code page 437", 'VexoChat Started!', 'VexoChat: Sysop Initiated Chat', 'Chat Started!'], 'the log');
    assert.ok(log.includes(ending.logged), `"${ending.logged}" in the log: ${JSON.stringify(log)}`);
    assert.notDeepEqual(s.exitinfoNow(), s.exitinfoBefore, 'EXITINFO.BBS written back');
  });
});

test('a caller\'s paste of megabytes: a sysop key shows at once, and the paste arrives whole and in order', { timeout: 300000 }, async () => {
  await withDoor(binary, {}, async (s) => {
    await s.waitAlike('the chat screen', titleBarDrawn());
    // The caller's terminal goes on reading, but the echo of a paste this
    // size is only counted, not drawn.
    const sock = s.caller.sock;
    sock.removeAllListeners('data');
    let echoed = 0;
    sock.on('data', (b) => {
      echoed += b.length;
    });
    // Lines shorter than the caller's window, each ended by Enter, the last
    // eight of them told apart by their numbers.
    const lines = [];
    let size = 0;
    for (let n = 0; size < 2 * 1024 * 1024; ++n) {
      const line = `line ${String(n).padStart(7, '0')} abcdefghijklmnopqrstuvw`;
      lines.push(line);
      size += line.length + 1;
    }
    sock.write(Buffer.from(lines.join('\r') + '\r', 'binary'));
    // Once the door is into the paste, the sysop types.
    await until('the paste to be on its way', () => (echoed > 256 * 1024 ? true : `${echoed} bytes echoed`));
    const typed = Date.now();
    s.sysopType('Q');
    await until('the sysop\'s key on the local screen during the paste', () => sysopWindowHas('Q')(s.local()));
    const shownAfter = Date.now() - typed;
    // The paste goes on after the key and ends with its last lines in the
    // caller's window, in order, on the local screen.
    await until('the end of the paste in the caller\'s window', () => {
      const local = s.local();
      let row = CALLER.top;
      while (row <= CALLER.bottom && local.text(row, CALLER.left, lines.at(-1).length) !== lines.at(-1)) ++row;
      if (row > CALLER.bottom) return `the last line is not in the caller's window`;
      for (let r = row - 1, i = lines.length - 2; r >= CALLER.top; --r, --i) {
        const got = local.text(r, CALLER.left, lines[i].length);
        if (got !== lines[i]) return `row ${r} reads |${got}|, wanted |${lines[i]}|`;
      }
      return true;
    }, 240000);
    assert.ok(shownAfter < DEADLINE_MS, `the sysop's key showed ${shownAfter} ms after it was typed`);
    s.sysopKey('Escape');
    assert.equal(await s.waitExit(DEADLINE_MS), 0, 'exit code');
  });
});
