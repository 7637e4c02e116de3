// Input nobody means to send: a long paste, control bytes, escape sequences
// the key reader does not know, bytes above 127, and typed text that looks
// like the door's own codes. Each is handled as the chat's key rules say,
// with no crash, no hang and no stray byte on either screen, and normal
// typing goes on afterwards.
// Run as: node test_chat_hostile.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  CALLER, LINKS, SYSOP, TITLE_DEADLINE_MS, all, escapeBytes, keysOf, modelWindow, textAt, titleBarDrawn, toBytes, windowHolds,
  withChat,
} from './chat_harness.mjs';

const binary = process.argv[2];
// No cell of rows 1 to 24 has a background: nothing typed has acted as a
// colour code, and nothing cleared the screen in a colour.
function noBackground(screen) {
  for (let r = 1; r <= 24; r++) {
    for (let c = 1; c <= 80; c++) {
      const cell = screen.cell(r, c);
      if (cell.bg !== 0) return `row ${r} column ${c} has background ${cell.bg}: |${screen.text(r)}|`;
    }
  }
  return true;
}

// What the door sent holds no control byte but its own ESC [ sequences and
// line ends: nothing the caller typed came back as a control or an escape.
function doorOutputClean(bytes) {
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    const stray = (b < 32 && b !== 27 && b !== 13 && b !== 10) || b === 127 || (b === 27 && bytes[i + 1] !== 0x5b);
    if (stray) {
      return `byte ${b} at offset ${i} of the door's output: ...${escapeBytes(bytes.subarray(Math.max(0, i - 40), i + 20))}...`;
    }
  }
  return true;
}

// A text of `n` characters: words of 1 to 22 letters, digits and the PC's
// own letters, with punctuation and now and then a CR LF, the same each run.
function pastedText(n, { lineEnds = '\r\n' } = {}) {
  let seed = 12345;
  const rnd = (k) => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return (seed >>> 8) % k;
  };
  const pool = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@#/éüñ';
  const punct = [' ', ' ', ' ', ', ', '. ', '! ', '? ', ' (', ') ', ' -', '"'];
  let s = '';
  while (s.length < n) {
    const len = 1 + rnd(22);
    for (let i = 0; i < len; i++) s += pool[rnd(pool.length)];
    s += rnd(12) === 0 ? lineEnds : punct[rnd(punct.length)];
  }
  return s.slice(0, n);
}

// Letters and blanks that fill a row up to `n` characters, ending in a blank.
function filler(n) {
  let s = '';
  while (s.length < n - 1) s += s.length % 10 === 9 ? ' ' : 'd';
  return `${s} `;
}

const bytesAbove127 = () => {
  const out = [];
  for (let b = 128; b <= 255; b++) {
    out.push(b);
    if (b % 20 === 0) out.push(32);
  }
  return Buffer.from(out);
};

// `input` is what the side sends; `keys` is the typing it amounts to under
// the chat's rules (the window then shows what typing `keys` shows).
const CASES = [
  {
    what: 'a pasted text of 2000 characters from the caller',
    side: 'caller',
    input: pastedText(2000),
    keys: pastedText(2000).replace(/\n/g, ''),
  },
  {
    what: 'a pasted text of 1500 characters from the sysop',
    side: 'sysop',
    input: pastedText(1500, { lineEnds: '\r' }),
    keys: pastedText(1500, { lineEnds: '\r' }),
  },
  {
    // Every control byte that is no key of the chat (CTRL-O, 15, opens the
    // who's-online list and is left out), between letters.
    what: 'control bytes that are no keys of the chat',
    side: 'caller',
    input: Buffer.concat([
      toBytes('ab'),
      Buffer.from([1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 16, 17, 19, 20, 21, 22, 24, 25, 26, 28, 29, 30, 31]),
      toBytes('cd'),
    ]),
    keys: 'abcd',
  },
  {
    // A 0 byte makes the next byte a scan code: 0 "x" and 0 ";" (F1) are
    // extended keys that do nothing, and so is 224 (Insert).
    what: 'extended keys that the chat does not use',
    side: 'caller',
    // DEL (127) is the Backspace key of today's terminals: it takes the d.
    input: Buffer.concat([toBytes('ab'), Buffer.from([0, 0x78]), toBytes('cd'), Buffer.from([0, 0x3b, 127, 224]), toBytes('ef')]),
    keys: 'abcef',
  },
  {
    // The key reader drops the ESC, and after ESC [ takes the next byte as
    // the key (A B C D H K are the cursor keys, Home and End); whatever it
    // does not know is typed as a character.
    what: 'escape sequences the key reader does not know',
    side: 'caller',
    input: 'k\x1b[5~l\x1bOAm\x1b[1;5Cn\x1bxo\x1b]0;t\x07p\x1b[Hq\x1b[Kr\x1b[Cs\x1b[Dt',
    keys: 'k5~lOAm1;5Cnxo]0;tpqrst',
  },
  {
    what: 'bytes above 127, and UTF-8 from a terminal that is not the PC\'s',
    side: 'caller',
    input: Buffer.concat([bytesAbove127(), Buffer.from(' é', 'utf8')]),
    keys: Buffer.concat([bytesAbove127().filter((b) => b !== 224), Buffer.from(' é', 'utf8')]),
  },
];

const windowOf = (side) => (side === 'sysop' ? SYSOP : CALLER);
const otherOf = (side) => (side === 'sysop' ? 'caller' : 'sysop');

// The sysop types text (the local keyboard); the caller sends bytes.
function send(s, side, input) {
  if (side === 'sysop') s.sysop.type(input);
  else s.callerSide.send(input);
}

for (const link of LINKS) {
  for (const c of CASES) {
    test(`${link}: ${c.what}`, { timeout: 180000 }, async () => {
      await withChat(binary, { link }, async (s) => {
        const win = windowOf(c.side);
        const other = windowOf(otherOf(c.side));
        s.side(otherOf(c.side)).type('marker');
        await s.expectAlike('the other side typing', textAt(other.top, other.left, 'marker', { fg: other.colour }));
        send(s, c.side, c.input);
        // Normal typing afterwards lands where the window rules say.
        s.side(c.side).type(' ok');
        const keys = [...(Buffer.isBuffer(c.keys) ? c.keys : toBytes(c.keys)), ...keysOf(' ok')];
        const model = modelWindow(win, keys);
        await s.expectAlike(c.what, [
          windowHolds(win, model.rows),
          textAt(other.top, other.left, 'marker', { fg: other.colour }),
          titleBarDrawn(),
          noBackground,
        ], { deadlineMs: TITLE_DEADLINE_MS });
        assert.equal(s.exitCode(), null, 'the door is still running');
        assert.equal(doorOutputClean(s.caller.allBytes()), true);
      });
    });
  }

  // A word that looks like a code moves at a wrap exactly as typed: it shows
  // the same before and after, and never clears the screen or colours it.
  for (const [side, word] of [['caller', '@CLS@'], ['caller', '@X1F'], ['sysop', '@CLS@'], ['sysop', '@X1F'], ['caller', '@USERNAME@']]) {
    test(`${link}: the ${side}'s typed "${word}" is drawn as typed before and after its word wraps`, { timeout: 120000 }, async () => {
      await withChat(binary, { link }, async (s) => {
        const win = windowOf(side);
        const other = windowOf(otherOf(side));
        const rowChars = win.wrapCol - win.left;
        const fill = filler(rowChars - word.length);
        s.side(otherOf(side)).type('marker');
        s.side(side).type(fill + word);
        await s.expectAlike('the word at the end of the row', [
          textAt(win.top, win.left, fill + word, { fg: win.colour }),
          textAt(other.top, other.left, 'marker', { fg: other.colour }),
          noBackground,
        ]);
        s.side(side).type('Z');
        const model = modelWindow(win, keysOf(fill + word + 'Z'));
        await s.expectAlike('the word moved to the next row', [
          windowHolds(win, model.rows),
          textAt(win.top + 1, win.left, `${word}Z`, { fg: win.colour }),
          all(textAt(other.top, other.left, 'marker', { fg: other.colour }), titleBarDrawn()),
          noBackground,
        ], { deadlineMs: TITLE_DEADLINE_MS });
        // The word ends; it is no command, and nothing happens.
        s.side(side).type(' ok');
        await s.expectAlike('typing on', [textAt(win.top + 1, win.left, `${word}Z ok`, { fg: win.colour }), noBackground]);
      });
    });
  }
}
