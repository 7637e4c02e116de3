// Macros from the Macro.lst beside the door, typed on each side of a real
// chat: a plain macro replaces the typed word in the window, a "#" macro
// flashes in the title bar, a "|" macro scrolls through it in its colour.
// And the door without a Macro.lst: the run-time error and exit code 2.
// Run as: node test_macros.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CALLER, SYSOP, TITLE_DEADLINE_MS, all, blankElsewhere, isBlankByte, textAt, titleBarDrawn } from './chat_harness.mjs';
import { withDoor } from './door_with_macros.mjs';

const binary = process.argv[2];
const WINDOWS = { sysop: SYSOP, caller: CALLER };

// tests/e2e/fixtures/Macro.lst: BRB "be right back", HEY "#Hello there",
// LOOK "|12Look here".

// The title bar field is row 13, columns 29 to 50.
const FIELD_ROW = 13;
const FIELD_COL = 29;
const FIELD_WIDTH = 22;

// "Hello there" (11 characters) is centred with 5 blanks; the flash's first
// step blanks the field, and its steps are red, light red and yellow.
function flashShown(screen) {
  const want = `${' '.repeat(5)}Hello there${' '.repeat(6)}`;
  const got = screen.text(FIELD_ROW, FIELD_COL, FIELD_WIDTH);
  if (got !== want) return `the title bar field reads |${got}|, expected |${want}|`;
  for (let c = FIELD_COL + 5; c < FIELD_COL + 16; c++) {
    const cell = screen.cell(FIELD_ROW, c);
    if (![4, 12, 14].includes(cell.fg)) return `flash cell at column ${c} is in colour ${cell.fg}`;
  }
  return true;
}

// The marquee is 9 blanks, "Look here" and 29 blanks; each step shows 22 of
// its characters, in light red (12).
const MARQUEE = `${' '.repeat(9)}Look here${' '.repeat(29)}`;
function marqueeShown(screen) {
  const got = screen.text(FIELD_ROW, FIELD_COL, FIELD_WIDTH);
  if (got.trim() === '') return 'the title bar field is blank';
  let step = -1;
  for (let p = 0; p + FIELD_WIDTH <= MARQUEE.length; p++) if (MARQUEE.slice(p, p + FIELD_WIDTH) === got) step = p;
  if (step < 0) return `the title bar field reads |${got}|, which is no step of the marquee`;
  for (let c = FIELD_COL; c < FIELD_COL + FIELD_WIDTH; c++) {
    const cell = screen.cell(FIELD_ROW, c);
    if (!isBlankByte(cell.b) && cell.fg !== 12) return `marquee cell at column ${c} is in colour ${cell.fg}, not 12`;
  }
  // The bar's ends stay as they are around the field.
  return all(textAt(13, 28, '·', { fg: 8 }), textAt(13, 51, '·', { fg: 8 }))(screen);
}

const CASES = [
  {
    what: 'a plain macro replaces the typed word, and the break character follows it',
    typed: 'ok brb ',
    // The window holds the text in place of "brb", then the blank.
    check: (win) => textAt(win.top, win.left, 'ok be right back ', { fg: win.colour }),
    after: (win) => textAt(win.top, win.left, 'ok be right back now', { fg: win.colour }),
    more: 'now',
  },
  {
    what: 'a plain macro ended by Enter, typed in another case',
    typed: 'Brb\r',
    check: (win) => textAt(win.top, win.left, 'be right back', { fg: win.colour }),
    after: (win) => all(textAt(win.top, win.left, 'be right back', { fg: win.colour }), textAt(win.top + 1, win.left, 'x', { fg: win.colour })),
    more: 'x',
  },
  {
    what: 'a "#" macro flashes its text in the title bar and leaves the word',
    typed: 'hey ',
    check: (win) => all(textAt(win.top, win.left, 'hey ', { fg: win.colour }), flashShown),
    each: true,
  },
  {
    what: 'a "|" macro scrolls its text through the title bar in its colour',
    typed: 'look.',
    check: (win) => all(textAt(win.top, win.left, 'look.', { fg: win.colour }), marqueeShown),
    each: true,
  },
];

for (const side of ['sysop', 'caller']) {
  for (const c of CASES) {
    test(`${side}: ${c.what}`, { timeout: 90000 }, async () => {
      const win = WINDOWS[side];
      await withDoor(binary, {}, async (run) => {
        await run.waitAlike('the chat screen', titleBarDrawn(), TITLE_DEADLINE_MS);
        run.type(side, c.typed);
        // Animations are checked on each screen on its own: the two may be
        // a step apart at any moment.
        if (c.each) await run.waitEach(`${side} typed ${JSON.stringify(c.typed)}`, c.check(win));
        else await run.waitAlike(`${side} typed ${JSON.stringify(c.typed)}`, c.check(win));
        if (c.more) {
          run.type(side, c.more);
          await run.waitAlike('typing goes on after the macro', c.after(win));
        }
        // The bar comes back after the animation, the window as typed.
        await run.waitAlike('the title bar back', [titleBarDrawn(), textAt(win.top, win.left, c.typed.replace(/[\r]/g, '').replace(/brb/i, 'be right back'), { fg: win.colour })],
          TITLE_DEADLINE_MS);
        if (c.each) {
          // The animation gave the cursor back: a backquote, written where
          // the cursor is, lands after the typed text, not in the title bar.
          run.type(side, '`');
          await run.waitAlike('the backquotes after the animation', [titleBarDrawn(), textAt(win.top, win.left, `${c.typed}\`\``, { fg: win.colour })]);
        }
        run.sysopKey('Escape');
        assert.equal(await run.waitExit(), 0, 'exit code');
      });
    });
  }
}

test('without Macro.lst beside it the door stops with run-time error 2', { timeout: 60000 }, async () => {
  await withDoor(binary, { macros: null }, async (run) => {
    assert.equal(await run.waitExit(), 2, 'exit code');
    await run.waitFor('the run-time error on the local screen', ({ local }) => {
      for (let r = 1; r <= 24; r++) if (local.text(r).includes('Runtime error 2')) return true;
      return 'no row shows "Runtime error 2"';
    });
    const local = run.local();
    assert.notEqual(titleBarDrawn()(local), true, 'no chat screen on the local side');
    const remote = await run.remote();
    assert.equal(blankElsewhere([1, 25])(remote), true, `the caller sees nothing\n${remote.dump('remote screen', [1, 25])}`);
    // The report and the file it could not read reach the event log too,
    // after what the door found of the caller's terminal.
    const logged = run.logLines();
    assert.equal(logged.length, 4, `the log: ${logged.join(' | ')}`);
    assert.equal(logged[0], "QOR-DOOR :  caller's terminal: code page 437");
    assert.equal(logged[1], 'VexoChat Started!');
    assert.equal(logged[2], 'Runtime error 2');
    assert.match(logged[3], /^\/.*\/Macro\.lst: No such file or directory$/);
    assert.ok(run.exitinfoNow().equals(run.exitinfoBefore), 'EXITINFO.BBS is not written back');
  });
});
