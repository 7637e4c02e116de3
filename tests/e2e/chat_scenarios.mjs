// The chat as the sysop and the caller use it, checked on both screens at
// once. The same table runs over every link (tcp, a pty used as a serial
// device, standard input and output).

import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  CALLER, CP437, NAME_WIDTH, SYSOP, TITLE_BAR, all, blankAt, blankElsewhere, keysOf, modelWindow,
  TITLE_DEADLINE_MS, namesIn, textAt, titleBarDrawn, windowHolds, withChat,
} from './chat_harness.mjs';

const letters = (n) => {
  const abc = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
  let s = '';
  for (let i = 0; i < n; i++) s += abc[i % abc.length];
  return s;
};

// The title bar, the two (blank) name fields in their colours, and nothing
// else anywhere on rows 1 to 24.
const TITLE_CELLS = [{ row: 13, from: 28, to: 51 }];

function typeSide(s, side, text) {
  s.side(side).type(text);
}

function keySide(s, side, name) {
  s.side(side).key(name);
}

// Types a run of keys given as [kind, value]: ['text', 'abc'] or ['key', 'Enter'].
function play(s, side, steps) {
  for (const [kind, value] of steps) {
    if (kind === 'text') typeSide(s, side, value);
    else keySide(s, side, value);
  }
}

function windowOf(side) {
  return side === 'sysop' ? SYSOP : CALLER;
}

export const scenarios = [
  {
    name: 'the chat screen comes up alike on both sides: title bar in row 13 from column 28, names in their colours',
    async run(s) {
      await s.expectAlike('the first chat screen', [
        titleBarDrawn(),
        namesIn(SYSOP.colour, CALLER.colour),
        blankElsewhere([1, 24], TITLE_CELLS),
      ], { deadlineMs: TITLE_DEADLINE_MS });
      // The bar's cells one by one, as a table, for a clear message when one is off.
      const { local, remote } = await s.expectAlike('the title bar cells', titleBarDrawn(), { deadlineMs: TITLE_DEADLINE_MS });
      for (const [col, glyphs, fg] of TITLE_BAR) {
        for (const screen of [local, remote]) assert.equal(textAt(13, col, glyphs, { fg })(screen), true);
      }
    },
  },
  {
    name: "the sysop's text starts at row 4 column 2, the caller's at row 15 column 32",
    async run(s) {
      s.sysop.type('Hello');
      await s.expectAlike("the sysop's word", textAt(4, 2, 'Hello', { fg: SYSOP.colour }));
      s.callerSide.type('World');
      await s.expectAlike("the caller's word", [
        textAt(15, 32, 'World', { fg: CALLER.colour }),
        textAt(4, 2, 'Hello', { fg: SYSOP.colour }),
      ]);
      // Both typing into their windows in turn: each key goes to its own side.
      s.sysop.type(' there');
      s.callerSide.type(' again');
      s.sysop.type('!');
      await s.expectAlike('both lines', [
        textAt(4, 2, 'Hello there!', { fg: SYSOP.colour }),
        textAt(15, 32, 'World again', { fg: CALLER.colour }),
      ]);
    },
  },
  ...[
    {
      what: "the sysop's last word reaches column 50 and moves to the next row",
      side: 'sysop',
      text: 'aaaaaaaaa '.repeat(4) + 'wrappings next',
      rows: ['aaaaaaaaa '.repeat(4), 'wrappings next'],
    },
    {
      what: "the caller's last word reaches column 76 and moves to the next row",
      side: 'caller',
      text: 'bbbbbbbbb '.repeat(4) + 'wraps here',
      rows: ['bbbbbbbbb '.repeat(4), 'wraps here'],
    },
    {
      // The sysop's word buffer starts afresh every 20 characters, so only
      // the 8 letters typed since the 40th move.
      what: 'the sysop types 49 letters without a break: the last 8 of the row move',
      side: 'sysop',
      text: letters(49),
      rows: [letters(40), letters(49).slice(40)],
    },
    {
      // 44 letters fill the caller's row; the 45th moves all of them; the
      // 46th finds a word of 45, which is not moved: the row just breaks.
      what: 'the caller types 46 letters without a break: 44 move, then the row breaks',
      side: 'caller',
      text: letters(46),
      rows: ['', letters(45), letters(46).slice(45)],
    },
    {
      // A word break at the wrap moves nothing and lands first on the next row.
      what: 'a blank typed at the wrap column starts the next row',
      side: 'sysop',
      text: 'ccccccccc '.repeat(4) + 'dddddddd ok',
      rows: ['ccccccccc '.repeat(4) + 'dddddddd', ' ok'],
    },
  ].map((c) => ({
    name: `word wrap: ${c.what}`,
    async run(s) {
      const win = windowOf(c.side);
      typeSide(s, c.side, c.text);
      const model = modelWindow(win, keysOf(c.text));
      // The rows as the table states them, and as the window rules give them.
      assert.deepEqual(model.rows.slice(0, c.rows.length).map((r) => r.trimEnd()), c.rows.map((r) => r.trimEnd()));
      await s.expectAlike(c.what, windowHolds(win, model.rows));
    },
  })),
  // [side, whether the side changes its colour half way]
  ...[['sysop', false], ['caller', false], ['caller', true], ['sysop', true]].map(([side, recolour]) => ({
    name: `the ${side}'s window scrolls${recolour ? ', keeping the colour of each row,' : ''} and Enter on the bottom row scrolls again`,
    async run(s) {
      const win = windowOf(side);
      const other = side === 'sysop' ? CALLER : SYSOP;
      // Lines 1 to 4 in the side's first colour, then (Up) lines 5 to 9 in the next.
      for (let i = 1; i <= 9; i++) {
        if (i === 5 && recolour) keySide(s, side, 'Up');
        typeSide(s, side, `line ${i}`);
        if (i < 9) keySide(s, side, 'Enter');
      }
      const c1 = win.colour;
      const c2 = recolour ? win.colour + 1 : win.colour;
      const holds = [];
      for (let i = 2; i <= 9; i++) holds.push(textAt(win.top + i - 2, win.left, `line ${i}`.padEnd(win.width), { fg: i < 5 ? c1 : c2 }));
      await s.expectAlike('the window after one scroll', [
        ...holds,
        blankAt(other.top, other.left, other.width),
        namesIn(side === 'sysop' ? c2 : SYSOP.colour, side === 'caller' ? c2 : CALLER.colour),
      ]);
      // Enter on the bottom row: the window scrolls once more and the next
      // text starts the new bottom row.
      keySide(s, side, 'Enter');
      typeSide(s, side, 'after');
      await s.expectAlike('the window after the second scroll', [
        textAt(win.top, win.left, 'line 3'.padEnd(win.width), { fg: c1 }),
        textAt(win.bottom - 1, win.left, 'line 9'.padEnd(win.width), { fg: c2 }),
        textAt(win.bottom, win.left, 'after'.padEnd(win.width), { fg: c2 }),
      ]);
    },
  })),
  ...['caller', 'sysop'].map((side) => ({
    name: `a wrap on the ${side}'s bottom row scrolls the window and the moved word starts the new bottom row in the ${side}'s colour`,
    async run(s) {
      const win = windowOf(side);
      const lines = ['l1', 'l2', 'l3', 'l4', 'l5', 'l6', 'l7'];
      const word = 'w'.repeat(win.wrapCol - win.left - 40);
      const text = lines.join('\r') + '\r' + 'eeeeeeeee '.repeat(4) + word + 'X';
      typeSide(s, side, text);
      const model = modelWindow(win, keysOf(text));
      assert.deepEqual(model.rows.map((r) => r.trimEnd()), ['l2', 'l3', 'l4', 'l5', 'l6', 'l7', 'eeeeeeeee '.repeat(4).trimEnd(), `${word}X`]);
      await s.expectAlike('the scrolled window', windowHolds(win, model.rows));
    },
  })),
  ...[
    // [what, side, keys, colour reached]
    ['Up raises the sysop colour by one', 'sysop', ['Up'], 3],
    ['Down from 2 reaches 1 and then wraps to 15', 'sysop', ['Down', 'Down'], 15],
    ['Up from 15 wraps to 1', 'sysop', Array(13).fill('Up').concat(['Up']), 1],
    ['the caller terminal\'s ESC [ A raises the caller colour', 'caller', ['Up'], 5],
    ['the caller terminal\'s ESC [ B lowers it, 4 Downs wrap 1 to 15', 'caller', ['Down', 'Down', 'Down', 'Down'], 15],
    ['Up from 15 wraps to 1 for the caller too', 'caller', Array(11).fill('Up').concat(['Up']), 1],
  ].map(([what, side, keys, colour]) => ({
    name: `arrow keys: ${what}; both names show in their side's colour`,
    async run(s) {
      const win = windowOf(side);
      typeSide(s, side, 'old ');
      for (const k of keys) keySide(s, side, k);
      typeSide(s, side, 'new');
      await s.expectAlike(`the ${side}'s colour after ${keys.length} arrow keys`, [
        textAt(win.top, win.left, 'old ', { fg: win.colour }),
        textAt(win.top, win.left + 4, 'new', { fg: colour }),
        namesIn(side === 'sysop' ? colour : SYSOP.colour, side === 'caller' ? colour : CALLER.colour),
      ]);
    },
  })),
  {
    name: 'arrow keys of a PC-style caller: a 0 byte and the scan code',
    async run(s) {
      // 0 then "H" is Up (328), 0 then "P" is Down (336).
      s.callerSide.send(Buffer.from([0, 0x48, 0, 0x48, 0, 0x50]));
      s.callerSide.type('x');
      await s.expectAlike('the caller colour one up', [textAt(15, 32, 'x', { fg: 5 }), namesIn(SYSOP.colour, 5)]);
    },
  },
  ...['sysop', 'caller'].map((side) => ({
    name: `CTRL-W from the ${side} clears only the ${side}'s window`,
    async run(s) {
      const win = windowOf(side);
      const other = side === 'sysop' ? CALLER : SYSOP;
      typeSide(s, 'sysop', 'sysop one');
      keySide(s, 'sysop', 'Enter');
      typeSide(s, 'sysop', 'sysop two');
      typeSide(s, 'caller', 'caller one\rcaller two');
      await s.expectAlike('both windows written', [
        textAt(SYSOP.top + 1, SYSOP.left, 'sysop two', { fg: SYSOP.colour }),
        textAt(CALLER.top + 1, CALLER.left, 'caller two', { fg: CALLER.colour }),
      ]);
      keySide(s, side, 'C-w');
      typeSide(s, side, 'z');
      await s.expectAlike(`the ${side}'s window cleared`, [
        windowHolds(win, ['z']),
        textAt(other.top, other.left, `${other.name} one`, { fg: other.colour }),
        textAt(other.top + 1, other.left, `${other.name} two`, { fg: other.colour }),
        titleBarDrawn(),
      ], { deadlineMs: TITLE_DEADLINE_MS });
    },
  })),
  ...['sysop', 'caller'].map((side) => ({
    name: `CTRL-R from the ${side} redraws the picture; typing goes on where it stopped`,
    picture: true,
    async run(s) {
      typeSide(s, 'sysop', 'before');
      typeSide(s, 'caller', 'caller text');
      await s.expectAlike('text over the picture', [
        textAt(4, 2, 'before', { fg: SYSOP.colour }),
        textAt(15, 32, 'caller text', { fg: CALLER.colour }),
        ...PICTURE_PROBES,
      ]);
      keySide(s, side, 'C-r');
      await s.expectAlike('the redrawn screen', [
        blankAt(4, 2, 6),
        blankAt(15, 32, 11),
        titleBarDrawn(),
        namesIn(SYSOP.colour, CALLER.colour),
        ...PICTURE_PROBES,
      ], { deadlineMs: TITLE_DEADLINE_MS });
      typeSide(s, 'sysop', '+');
      typeSide(s, 'caller', '#');
      await s.expectAlike('typing after the redraw', [
        blankAt(4, 2, 6),
        textAt(4, 8, '+', { fg: SYSOP.colour }),
        textAt(15, 43, '#', { fg: CALLER.colour }),
      ]);
    },
  })),
  {
    name: 'the backquote writes two backquotes where the cursor is and moves no window',
    async run(s) {
      s.sysop.type('ab');
      await s.expectAlike('the sysop text', textAt(4, 2, 'ab', { fg: SYSOP.colour }));
      // The cursor stands after "ab": both backquotes go there, in the colour in force.
      s.sysop.type('`');
      await s.expectAlike("the sysop's backquotes", textAt(4, 2, 'ab``', { fg: SYSOP.colour }));
      s.sysop.type('c');
      await s.expectAlike('the next letter at the window cursor', textAt(4, 2, 'abc`', { fg: SYSOP.colour }));
      // The caller's backquote lands where the sysop's letter left the cursor.
      s.callerSide.type('`');
      await s.expectAlike("the caller's backquotes", [textAt(4, 2, 'abc``', { fg: SYSOP.colour }), blankAt(15, 32, 5)]);
      s.callerSide.type('d');
      await s.expectAlike("the caller's letter in the caller's window", [
        textAt(4, 2, 'abc``', { fg: SYSOP.colour }),
        textAt(15, 32, 'd', { fg: CALLER.colour }),
      ]);
    },
  },
  {
    name: 'backspace steps back, also into the row above at its end, and the blanks are on both screens',
    async run(s) {
      s.callerSide.type('first row\rsecond');
      await s.expectAlike('two rows', textAt(16, 32, 'second', { fg: CALLER.colour }));
      s.callerSide.send('\x08'.repeat(7));
      s.callerSide.type('X');
      const keys = keysOf('first row\rsecond').concat(Array(7).fill(8), keysOf('X'));
      const model = modelWindow(CALLER, keys);
      assert.deepEqual(model.rows.slice(0, 2).map((r) => r.trimEnd()), ['first rowX', '']);
      await s.expectAlike('after the backspaces', windowHolds(CALLER, model.rows));
      // At the first column of the top row backspace stays there.
      s.sysop.type('ab');
      s.sysop.key('BSpace');
      s.sysop.key('BSpace');
      s.sysop.key('BSpace');
      s.sysop.type('Y');
      await s.expectAlike('the sysop at the window start', textAt(4, 2, 'Y ', { fg: SYSOP.colour }));
    },
  },
  {
    name: 'the picture in the current directory is drawn alike on both sides under the chat',
    picture: true,
    async run(s) {
      await s.expectAlike('the picture', [
        ...PICTURE_PROBES,
        titleBarDrawn(),
        blankAt(SYSOP.nameRow, SYSOP.nameCol, NAME_WIDTH),
        blankAt(CALLER.nameRow, CALLER.nameCol, NAME_WIDTH),
        // The window areas are left to the chat.
        ...Array.from({ length: 8 }, (_, i) => blankAt(SYSOP.top + i, SYSOP.left, SYSOP.width)),
        ...Array.from({ length: 8 }, (_, i) => blankAt(CALLER.top + i, CALLER.left, CALLER.width)),
      ], { deadlineMs: TITLE_DEADLINE_MS });
    },
  },
  ...[
    ['sysop', 'Escape'],
    ['caller', 'Escape'],
  ].map(([side, key]) => ({
    name: `ESC from the ${side} ends the chat with the credit and goodbye lines and exit code 0`,
    async run(s) {
      typeSide(s, 'sysop', 'bye');
      typeSide(s, 'caller', 'see you');
      await s.expectAlike('both texts', [textAt(4, 2, 'bye'), textAt(15, 32, 'see you')]);
      keySide(s, side, key);
      assert.equal(await s.waitExit(), 0, 'the exit code');
      // The local console leaves its last screen on the terminal's normal screen.
      await s.expectAlike('the last screen', [creditLine(), textAt(2, 1, '■ Don\'t Be So Vexo Next Time')]);
      assert.equal(s.terminalRestored(), true);
    },
  })),
];

// The credit line: the small square, the program and 0.73 in dark grey, and
// three names in light-grey brackets, two in yellow and one in white.
export function creditLine() {
  return (screen) => {
    const row = screen.rows[0];
    if (row[0].g !== '■' || row[0].fg !== 8) return `row 1 does not begin with a dark grey ■: |${screen.text(1)}|`;
    const text = screen.text(1);
    const ver = text.indexOf('0.73');
    if (ver < 0) return `no version 0.73 in row 1: |${text}|`;
    for (let i = 0; i < 4; i++) if (row[ver + i].fg !== 8) return `the version is not in dark grey (row colours ${screen.describeRow(1).fg})`;
    const groups = [];
    let open = -1;
    for (let c = 0; c < 80; c++) {
      if (row[c].g === '[') open = c;
      if (row[c].g === ']' && open >= 0) {
        groups.push([open, c]);
        open = -1;
      }
    }
    if (groups.length !== 3) return `expected three bracketed names in row 1: |${text}|`;
    const want = [14, 14, 15];
    for (let k = 0; k < 3; k++) {
      const [a, b] = groups[k];
      if (row[a].fg !== 7 || row[b].fg !== 7) return `bracket ${k + 1} is not light grey (row colours ${screen.describeRow(1).fg})`;
      if (b - a < 2) return `bracket ${k + 1} is empty`;
      for (let c = a + 1; c < b; c++) {
        if (row[c].b !== 32 && row[c].fg !== want[k]) {
          return `name ${k + 1} is not in colour ${want[k]} (row colours ${screen.describeRow(1).fg})`;
        }
      }
    }
    return true;
  };
}

const glyphs = (from, to) => CP437.slice(from, to + 1).join('');

// Cells of tests/e2e/fixtures/VC-CHAT.ANS (it homes the cursor itself after
// ESC[2J, which the PC's ANSI screen does and xterm does not, so that a redraw
// from anywhere lands alike): its frame, its colours, a colour
// code in it and a sample of the upper half of the code page.
export const PICTURE_PROBES = [
  textAt(1, 1, ' ░▒▓ VexoChat test picture ▓▒░ ', { fg: 15, bg: 1 }),
  textAt(1, 32, glyphs(0xb3, 0xdf), { fg: 6 }),
  textAt(2, 1, '╔' + '═'.repeat(48) + '╗', { fg: 3 }),
  textAt(3, 1, '║', { fg: 3 }),
  textAt(3, 2, ' Sysop:', { fg: 10 }),
  textAt(3, 50, '║', { fg: 3 }),
  ...Array.from({ length: 8 }, (_, i) => all(textAt(4 + i, 1, '║', { fg: 3 }), textAt(4 + i, 50, '║', { fg: 3 }), textAt(4 + i, 51, ` ·:· ${i + 1}`, { fg: 8 }))),
  textAt(12, 1, '╚' + '═'.repeat(48) + '╝', { fg: 3 }),
  textAt(13, 1, '-='.repeat(13) + '-', { fg: 5 }),
  textAt(13, 52, glyphs(0xe0, 0xfb), { fg: 1, bg: 7 }),
  textAt(14, 1, '▒'.repeat(30), { fg: 1 }),
  textAt(14, 31, '╔' + '═'.repeat(47) + '╗', { fg: 4 }),
  ...Array.from({ length: 7 }, (_, i) => all(
    textAt(15 + i, 1, '█▓▒░'.repeat(7) + '█▓', { fg: (i % 2 ? 8 : 0) + [4, 2, 6, 1, 5, 3, 7][i], bg: [7, 3, 5, 1, 6, 2, 4][i] }),
    textAt(15 + i, 31, '║', { fg: 4 }),
    textAt(15 + i, 79, '║', { fg: 4 }),
  )),
  // ESC[0;7m: grey on black reversed.
  textAt(22, 1, ' reverse video ', { fg: 0, bg: 7 }),
  textAt(22, 31, '║', { fg: 4 }),
  textAt(22, 79, '║', { fg: 4 }),
  textAt(23, 31, '╚' + '═'.repeat(12), { fg: 4 }),
  textAt(23, 64, '═'.repeat(15) + '╝', { fg: 4 }),
  // "Vexo@X1EChat": the colour code in the file is expanded.
  textAt(24, 1, 'Vexo', { fg: 14 }),
  textAt(24, 5, 'Chat', { fg: 14, bg: 1 }),
  textAt(24, 10, glyphs(0x80, 0xaf), { fg: 7 }),
];

// Registers every scenario as a test over one link; `pieces` feeds the
// caller's terminal in random pieces; `charset: 'utf8'` makes the caller a
// UTF-8 terminal.
export function registerScenarios(link, list = scenarios, { pieces = false, charset = 'cp437' } = {}) {
  const binary = process.argv[2];
  for (const sc of list) {
    const how = `${pieces ? ', in random pieces' : ''}${charset === 'utf8' ? ', a UTF-8 caller' : ''}`;
    test(`${link}${how}: ${sc.name}`, { timeout: 120000 }, async () => {
      await withChat(binary, { link, picture: !!sc.picture, pieces, charset }, (s) => sc.run(s));
    });
  }
}

