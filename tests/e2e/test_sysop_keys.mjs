// The sysop's hot keys end to end: the real door in a tmux pane, the caller
// on a TCP link with a terminal of its own, both screens read as cells.
// ALT-L locks the caller out, ALT-H hangs up (also during a page), ALT-G
// sends line noise without the bell, ALT-S gives a new security level,
// ALT-F1 with "#NAME" shows NAME.ANS to both sides, and ALT-Z opens the
// internal chatter and, inside it, the cheezy chatter.
// Run as: node test_sysop_keys.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { TITLE_DEADLINE_MS, DEFAULT_DEADLINE_MS, chatUp, rowText, textAt, titleBarDrawn, withChat } from './chat_harness.mjs';

const binary = process.argv[2];
const SECURITY = 691;
const LOG = 'SYSOP.LOG';
const GREETING = 'Hello from the board';

// The host's files as the tests need them: an event log in the door's
// directory, a sysop and a caller with names, ALT-F1 naming a picture.
function prepare(work) {
  const config = fs.readFileSync(path.join(work, 'CONFIG.RA'));
  const text = (offset, size, value) => {
    const b = Buffer.from(value, 'latin1');
    assert.ok(b.length <= size);
    config.writeUInt8(b.length, offset);
    b.copy(config, offset + 1);
  };
  text(1410, 68, path.join(work, LOG).replace(/\//g, '\\'));
  text(1374, 35, 'Sam Sysop');
  text(1491 + 61 * 1, 60, '#GREE#T');
  fs.writeFileSync(path.join(work, 'CONFIG.RA'), config);
  const exitinfo = fs.readFileSync(path.join(work, 'EXITINFO.BBS'));
  const name = Buffer.from('Carl Caller', 'latin1');
  exitinfo.writeUInt8(name.length, 241);
  name.copy(exitinfo, 242);
  fs.writeFileSync(path.join(work, 'EXITINFO.BBS'), exitinfo);
  fs.writeFileSync(path.join(work, LOG), '');
  fs.writeFileSync(path.join(work, 'GREET.ANS'), `\x1b[2J\x1b[5;10H\x1b[1;33m${GREETING}\x1b[0m`, 'latin1');
}

function logTexts(s) {
  return fs.readFileSync(path.join(s.work, LOG), 'latin1').split('\r\n').filter(Boolean).map((l) => l.replace(/^> .{15} RA\d+ /, ''));
}

function security(s) {
  return fs.readFileSync(path.join(s.work, 'EXITINFO.BBS')).readUInt16LE(SECURITY);
}



async function callerGone(s) {
  const end = Date.now() + DEFAULT_DEADLINE_MS;
  while (!s.caller.closed && Date.now() < end) await delay(40);
  assert.ok(s.caller.closed, 'the door did not hang up the caller');
}

const opts = { prepare, link: 'tcp' };

test('ALT-L: the caller is told, the security 0 is written back and the line hung up', { timeout: 120000 }, async () => {
  await withChat(binary, opts, async (s) => {
    await chatUp(s);
    s.sysop.key('M-l');
    await s.waitFor('the lock-out on the caller\'s screen', ({ remote }) => {
      if (rowText(remote, 1) !== 'USER LOCK OUT !!!') return `row 1 reads |${rowText(remote, 1)}|`;
      if (rowText(remote, 2) !== "DON'T EVER COME BACK!!!!") return `row 2 reads |${rowText(remote, 2)}|`;
      return remote.cell(1, 1).fg === 12 ? true : `the lock-out is in colour ${remote.cell(1, 1).fg}`;
    });
    await callerGone(s);
    assert.equal(await s.waitExit(), 0);
    assert.equal(security(s), 0);
    const log = logTexts(s);
    for (const line of ['QOR-DOOR :  SYSOP LOCKED USER OUT', 'QOR-DOOR :  FORCING HANGUP']) assert.ok(log.includes(line), `no log line ${line} in ${log.join(' | ')}`);
    assert.ok(log.indexOf('QOR-DOOR :  FORCING HANGUP') > log.indexOf('QOR-DOOR :  SYSOP LOCKED USER OUT'));
  });
});

test('ALT-H hangs up, with the log lines, and leaves the security as it was', { timeout: 120000 }, async () => {
  await withChat(binary, opts, async (s) => {
    await chatUp(s);
    s.sysop.key('M-h');
    await callerGone(s);
    assert.equal(await s.waitExit(), 0);
    assert.equal(security(s), 100);
    const log = logTexts(s);
    const at = log.indexOf('QOR-DOOR :  SYSOP FORCED HANGUP');
    assert.ok(at >= 0, `no forced hang-up in the log: ${log.join(' | ')}`);
    // The hang-up's own line follows it.
    assert.ok(log.length > at + 1, `nothing logged after the forced hang-up: ${log.join(' | ')}`);
  });
});

test('ALT-H during a page hangs up instead of ending the page', { timeout: 120000 }, async () => {
  await withChat(binary, { ...opts, args: ['/B38400', '/P1', '/N1', '/R'] }, async (s) => {
    await s.waitFor('the page prompt', ({ remote }) => (remote.text(14).includes('Type Here') ? true : 'no prompt yet'));
    s.callerSide.type('Hi there\r');
    await s.waitFor('the paging marquee', ({ remote }) => (remote.text(20, 30, 20).startsWith('[') ? true : `row 20 reads |${rowText(remote, 20)}|`));
    s.sysop.key('M-h');
    await callerGone(s);
    assert.equal(await s.waitExit(), 0);
    const log = logTexts(s);
    assert.ok(log.includes('QOR-DOOR :  SYSOP FORCED HANGUP'), `no forced hang-up in the log: ${log.join(' | ')}`);
    assert.ok(!log.includes('VexoChat: Page Aborted'), 'the page was ended as aborted');
  });
});

test('ALT-G sends line noise that never holds the bell, and the chat goes on', { timeout: 120000 }, async () => {
  await withChat(binary, opts, async (s) => {
    await chatUp(s);
    // One burst is 1 to 60 random bytes less its bells, so a single one
    // may come out empty (one byte, and that one a 7) or hold an "x" of its
    // own; five of them together always say something.
    const start = s.caller.bytes().length;
    for (let i = 0; i < 5; i++) {
      const from = s.caller.bytes().length;
      s.sysop.key('M-g');
      s.sysop.type('x');
      // The sysop's next key is drawn after the noise: the noise is all out.
      await s.waitFor('the key after the noise', () => (s.caller.bytes().subarray(from).includes('x') ? true : 'not yet'));
    }
    await s.waitFor('the five keys after the noise', () => {
      const n = [...s.caller.bytes().subarray(start)].filter((b) => b === 0x78).length;
      return n >= 5 ? true : `${n} of 5`;
    });
    const noise = s.caller.bytes().subarray(start);
    assert.equal(noise.indexOf(7), -1, `byte 7 in the noise: ${[...noise].join(' ')}`);
    assert.ok(noise.length > 10, `ALT-G sent nothing: ${[...noise].join(' ')}`);
    assert.equal(s.exitCode(), null, 'the door ended');
  });
});

test('ALT-S: a new security level in the local box, written back at the end', { timeout: 120000 }, async () => {
  await withChat(binary, opts, async (s) => {
    await chatUp(s);
    const before = await s.remote();
    s.sysop.key('M-s');
    await s.waitFor('the security box', ({ local }) => (local.text(10).includes('NEW SECURITY') ? true : `row 10 reads |${rowText(local, 10)}|`));
    assert.equal((await s.remote()).text(10), before.text(10), 'the box reached the caller');
    s.sysop.type('5');
    s.sysop.key('Enter');
    // The box is gone and both screens are the chat again.
    await s.expectAlike('the chat after the box', titleBarDrawn());
    s.sysop.key('Escape');
    assert.equal(await s.waitExit(), 0);
    assert.equal(security(s), 1005);
  });
});

test('ALT-F1 with "#NAME" shows NAME.ANS to both sides', { timeout: 120000 }, async () => {
  await withChat(binary, opts, async (s) => {
    await chatUp(s);
    s.sysop.key('M-F1');
    await s.expectAlike('the picture on both screens', textAt(5, 10, GREETING, { fg: 14 }));
  });
});

test('ALT-Z: the internal chatter with both sides typing, and ALT-Z again for the cheezy chatter', { timeout: 150000 }, async () => {
  await withChat(binary, opts, async (s) => {
    await chatUp(s);
    s.sysop.key('M-z');
    await s.expectAlike('the chatter frame', [
      (sc) => (sc.text(1, 1, 20) === '──\\Sam Sysop      /─' ? true : `row 1 reads |${sc.text(1, 1, 20)}|`),
      (sc) => (sc.text(12, 61, 20) === '\\    Carl Caller/── ' ? true : `row 12 reads |${sc.text(12, 61, 20)}|`),
      (sc) => (sc.text(23).includes('[ VIVIVOD INTERNAL CHATTER ]') ? true : `row 23 reads |${sc.text(23)}|`),
    ]);
    // Both type at once, into their own windows.
    s.sysop.type('hello from the sysop');
    s.callerSide.type('hi from the caller');
    s.sysop.key('Enter');
    s.callerSide.type('\rsecond line');
    s.sysop.type('again');
    await s.expectAlike('both windows', [
      textAt(2, 1, 'hello from the sysop', { fg: 10 }),
      textAt(3, 1, 'again', { fg: 10 }),
      textAt(13, 1, 'hi from the caller', { fg: 11 }),
      textAt(14, 1, 'second line', { fg: 11 }),
    ]);
    const chatter = await s.remote();

    s.sysop.key('M-z');
    await s.expectAlike('the cheezy chatter', (sc) => (sc.text(1).includes('CHEEZY CHATTER!') ? true : `row 1 reads |${sc.text(1)}|`));
    s.sysop.type('cheese');
    await s.expectAlike("the sysop's cheese", textAt(2, 1, 'cheese', { fg: 10 }));
    s.callerSide.type('ham');
    await s.expectAlike("the caller's ham after it", [textAt(2, 1, 'cheese', { fg: 10 }), textAt(2, 7, 'ham', { fg: 11 })]);
    s.sysop.key('Escape');
    // Back in the chatter, its screen as it was.
    await s.expectAlike('the chatter again', [
      textAt(2, 1, 'hello from the sysop', { fg: 10 }),
      textAt(14, 1, 'second line', { fg: 11 }),
      (sc) => (sc.text(1) === chatter.text(1) ? true : `row 1 reads |${sc.text(1)}|`),
    ]);
    s.callerSide.type('\x11');
    await s.expectAlike('the chat after the chatter', titleBarDrawn());
    assert.equal(s.exitCode(), null, 'the door ended');
  });
});
