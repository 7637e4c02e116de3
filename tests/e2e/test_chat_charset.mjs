// The caller's character set found out with no setting: before its first
// screen the door asks the caller's terminal, and every kind of terminal
// sees the chat cell for cell as the sysop does: an xterm in UTF-8, a code
// page 437 terminal (which shows each byte and answers accordingly), one
// that never answers (code page 437 once the wait is over), one that answers
// garbage or twice, and a UTF-8 terminal behind a host that translates for
// it, both ways a host may be set. Keys typed while the question is out come
// through in order; a late or unasked answer is never typed into the chat.
// Run as: node test_chat_charset.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CALLER, CHARSET_QUESTION, CP437, blankAt, glyphToByte, textAt, titleBarDrawn } from './chat_harness.mjs';
import { withDoor } from './door_with_macros.mjs';

const binary = process.argv[2];

// How long the door waits for the answer, and what a loaded machine may add.
const WAIT_MS = 1500;
const LOADED_MS = 3000;

// A host that takes the door's bytes for code page 437 and gives its UTF-8
// caller UTF-8 (ENiGMA½ with encoding: cp437, Synchronet for a UTF-8
// terminal): what the caller types comes to the door in code page 437, "?"
// for what the code page lacks.
function cp437Host() {
  return {
    toCaller: (b) => Buffer.from([...b].map((x) => (x < 128 ? String.fromCharCode(x) : CP437[x])).join(''), 'utf8'),
    toDoor: (b) => Buffer.from([...b.toString('utf8')].map((ch) => {
      const code = ch.codePointAt(0);
      if (code < 128) return code;
      const x = glyphToByte(ch);
      return x < 0 ? 0x3f : x;
    })),
  };
}

// A host that takes the door's bytes for UTF-8 (ENiGMA½ with encoding:
// utf8): what is no UTF-8 becomes U+FFFD; the caller's UTF-8 goes on as it is.
function utf8Host() {
  const decoder = new TextDecoder('utf-8');
  return {
    toCaller: (b) => Buffer.from(decoder.decode(b, { stream: true }), 'utf8'),
    toDoor: (b) => b,
  };
}

const LINE = (found) => `QOR-DOOR :  caller's terminal: ${found}`;

const ROWS = [
  { name: 'an xterm in UTF-8', caller: { charset: 'utf8' }, found: 'UTF-8', utf8: true, early: 'é' },
  { name: 'a code page 437 terminal, which answers for each byte it shows', caller: {}, found: 'code page 437', early: 'ab' },
  { name: 'a terminal that never answers', caller: { answers: false }, found: 'code page 437 (no answer)', early: 'hi', waits: true },
  {
    name: 'a terminal that answers garbage',
    caller: { answers: false },
    found: 'code page 437 (no answer)',
    before: '\x1b[9;9R\x1b[;R\x1b[?1;2R\x1b[1;2;3R\x1b[99999999999;2R',
    early: 'g',
    waits: true,
  },
  // Its first answer comes before the terminal's own, which follows it.
  { name: 'a terminal that answers twice', caller: {}, found: 'code page 437', before: '\x1b[1;3R', early: 'tw' },
  { name: 'a UTF-8 terminal behind a host that translates from code page 437', caller: { charset: 'utf8', host: cp437Host() }, found: 'code page 437', early: 'é' },
  { name: 'a UTF-8 terminal behind a host that passes UTF-8 on', caller: { charset: 'utf8', host: utf8Host() }, found: 'UTF-8', utf8: true, early: 'é' },
];

const BOX_IN_UTF8 = Buffer.from('─', 'utf8');

for (const row of ROWS) {
  test(`no setting: ${row.name}`, { timeout: 120000 }, async () => {
    await withDoor(binary, { caller: row.caller }, async (run) => {
      // What the caller sends as soon as the line is up reaches the door
      // while its question is out.
      await run.caller.connected;
      if (row.before) run.caller.send(Buffer.from(row.before, 'latin1'));
      run.caller.send(row.early);

      await run.waitAlike("the chat, with what was typed meanwhile in the caller's window", [
        titleBarDrawn(),
        textAt(CALLER.top, CALLER.left, row.early, { fg: CALLER.colour }),
        blankAt(CALLER.top, CALLER.left + row.early.length, 8),
      ]);
      assert.deepEqual(run.logLines().slice(0, 2), [LINE(row.found), 'VexoChat Started!'], 'the log');

      const sent = run.caller.bytes();
      assert.ok(sent.subarray(0, CHARSET_QUESTION.length).equals(CHARSET_QUESTION), 'the question and its erasing come first');
      if (row.utf8) {
        assert.ok(sent.includes(BOX_IN_UTF8), 'the frame went out in UTF-8');
      } else {
        assert.ok(!sent.includes(BOX_IN_UTF8) && sent.includes(Buffer.from([0xc4])), 'the frame went out in code page 437');
      }
      if (row.waits) {
        const asked = run.caller.timeOf(CHARSET_QUESTION.subarray(0, 7));
        const erased = run.caller.timeOf(CHARSET_QUESTION);
        assert.ok(erased - asked >= WAIT_MS - 100, `the door gave up after ${erased - asked} ms, before its wait was over`);
        assert.ok(erased - asked <= WAIT_MS + LOADED_MS, `the door waited ${erased - asked} ms for an answer`);
      }

      // A late answer, and one nobody asked for, are no keys.
      run.caller.send(Buffer.from('\x1b[3;2R', 'latin1'));
      run.caller.send('o');
      run.caller.send(Buffer.from('\x1b[24;80R', 'latin1'));
      run.caller.send('k');
      await run.waitAlike('the keys after the stray answers, and nothing else', [
        textAt(CALLER.top, CALLER.left, `${row.early}ok`, { fg: CALLER.colour }),
        blankAt(CALLER.top, CALLER.left + row.early.length + 2, 8),
      ]);

      run.sysopKey('Escape');
      assert.equal(await run.waitExit(), 0, 'exit code');
    });
  });
}

// The sysop's setting keeps its meaning: nothing is asked, nothing is logged
// of it, and the door speaks what it was told.
for (const [charset, caller, utf8] of [['utf8', { charset: 'utf8' }, true], ['cp437', {}, false]]) {
  test(`VEXOCHAT_CHARSET=${charset}: nothing is asked`, { timeout: 120000 }, async () => {
    await withDoor(binary, { caller, env: { VEXOCHAT_CHARSET: charset } }, async (run) => {
      await run.waitAlike('the chat', titleBarDrawn());
      const sent = run.caller.bytes();
      assert.ok(!sent.includes(Buffer.from('\x1b[6n', 'latin1')), 'the door asked the terminal');
      assert.equal(sent.includes(BOX_IN_UTF8), utf8, 'the frame in the character set set');
      assert.equal(run.logLines()[0], 'VexoChat Started!', 'the first log line');
      run.sysopKey('Escape');
      assert.equal(await run.waitExit(), 0, 'exit code');
    });
  });
}
