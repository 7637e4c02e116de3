// The caller pages the sysop (fourth parameter /R), end to end with the real
// door: the prompt and the reason on both screens, the paging marquee, and
// each way out a person meets: the sysop answers with Enter, the caller
// presses a key, the sysop refuses with ESC, the reason is too short. A page
// that runs out takes over a minute and is tested on the fake clock.
// Run as: node test_page.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { CALLER, SYSOP, TITLE_DEADLINE_MS, all, blankElsewhere, namesIn, textAt, titleBarDrawn } from './chat_harness.mjs';
import { creditLine } from './chat_scenarios.mjs';
import { withDoor } from './door_with_macros.mjs';

const binary = process.argv[2];
const PAGE_ARGS = ['/B38400', '/P1', '/N1', '/R'];
const PROMPT = 'Type Here yar reason man ;-)';
const PAGING = 'Paging the skizzo';
// The door asks the caller's terminal its character set before the first
// screen and logs the answer.
const CHARSET = "QOR-DOOR :  caller's terminal: code page 437";
for (const stray of ['/VC-WCHAT.ANS', '/VC-CHAT.ANS']) {
  if (fs.existsSync(stray)) throw new Error(`${stray} exists; the door would show it instead of the test's screens`);
}

// The chat's picture: a cleared screen with one line on row 1, so that the
// page's texts are gone once the chat is up.
const CHAT_PICTURE = Buffer.from('\x1b[0m\x1b[2J\x1b[1;1H\x1b[1;33mpage test board\x1b[0m', 'latin1');

// The prompt after its flash: dark grey at row 14, column 26.
const promptShown = textAt(14, 26, PROMPT, { fg: 8 });

// The 18 cells between the brackets in each of the 36 paging frames, with
// the colour of each (dots dark grey, the text light grey).
function pagingFields() {
  const fields = [];
  const dots = (n) => '.'.repeat(n);
  fields.push(dots(18));
  for (let f = 2; f <= 18; f++) fields.push(dots(19 - f) + PAGING.slice(0, f - 1));
  for (let f = 19; f <= 35; f++) fields.push(PAGING.slice(f - 19) + dots(f - 18));
  fields.push(`${dots(17)} `);
  return fields;
}
const PAGING_FIELDS = pagingFields();

// A paging frame at row 20, column 30: light magenta brackets round one of
// the frames' fields.
function pagingShown(screen) {
  const r = all(textAt(20, 30, '[', { fg: 13 }), textAt(20, 49, ']', { fg: 13 }))(screen);
  if (r !== true) return r;
  const field = screen.text(20, 31, 18);
  const f = PAGING_FIELDS.indexOf(field);
  if (f < 0) return `row 20 columns 31-48 read |${field}|, which is no paging frame`;
  for (let c = 31; c <= 48; c++) {
    const cell = screen.cell(20, c);
    if (cell.g === ' ') continue;
    const want = cell.g === '.' ? 8 : 7;
    if (cell.fg !== want) return `paging frame ${f + 1}: column ${c} ${JSON.stringify(cell.g)} is in colour ${cell.fg}, not ${want}`;
  }
  return true;
}

// The reason "Hi5" at row 16 from column 15: a capital light red, a small
// letter red, a digit light green.
const reasonShown = all(textAt(16, 15, 'H', { fg: 12 }), textAt(16, 16, 'i', { fg: 4 }), textAt(16, 17, '5', { fg: 10 }));

// Nothing but the page's texts on rows 1 to 24 (row 20 from column 30 holds
// the frame).
const PAGE_CELLS = [
  { row: 14, from: 26, to: 26 + PROMPT.length - 1 },
  { row: 16, from: 15, to: 17 },
  { row: 20, from: 30, to: 49 },
];

// The prompt is up, the caller types the reason and Enter, and the paging
// marquee runs on both screens.
async function pageUntilPaging(run) {
  await run.waitAlike('the prompt after its flash, the cursor at row 16, column 15', [
    promptShown,
    blankElsewhere([1, 24], PAGE_CELLS.slice(0, 1)),
    (s) => (s.cursor.row === 16 && s.cursor.col === 15 ? true : `the cursor is at row ${s.cursor.row} column ${s.cursor.col}`),
  ]);
  run.callerType('Hi5');
  await run.waitAlike('the reason typed', [promptShown, reasonShown]);
  run.callerType('\r');
  await run.waitAlike('the paging marquee', [promptShown, reasonShown, pagingShown, blankElsewhere([1, 24], PAGE_CELLS)]);
  assert.deepEqual(run.logLines(), [CHARSET, 'VexoChat Started!'], 'the log while the page runs');
}

// After chat_finish: the credit line and the goodbye on a blank screen.
const goodbyeShown = textAt(2, 1, '■ Don\'t Be So Vexo Next Time', { fg: 7 });
function finalScreen(screen) {
  const r = all(creditLine(), goodbyeShown)(screen);
  if (r !== true) return r;
  const creditEnd = screen.text(1).replace(/\s+$/, '').length;
  return blankElsewhere([1, 24], [{ row: 1, from: 1, to: creditEnd }, { row: 2, from: 1, to: 28 }])(screen);
}

test('a page answered with Enter goes into the chat', { timeout: 90000 }, async () => {
  await withDoor(binary, { args: PAGE_ARGS, picture: CHAT_PICTURE }, async (run) => {
    await pageUntilPaging(run);
    run.sysopKey('Enter');
    await run.waitAlike('the chat screen after the answer', [
      textAt(1, 1, 'page test board', { fg: 14 }),
      titleBarDrawn(),
      namesIn(SYSOP.colour, CALLER.colour),
      blankElsewhere([1, 24], [{ row: 1, from: 1, to: 15 }, { row: 13, from: 28, to: 51 }]),
    ], TITLE_DEADLINE_MS);
    assert.deepEqual(run.logLines(), [CHARSET, 'VexoChat Started!', 'Chat Started!'], 'the log once the chat is up');
    // Both windows take their side's keys, from their start positions.
    run.sysopType('hello');
    run.callerType('hi sysop');
    await run.waitAlike('both sides typing', [
      textAt(SYSOP.top, SYSOP.left, 'hello', { fg: SYSOP.colour }),
      textAt(CALLER.top, CALLER.left, 'hi sysop', { fg: CALLER.colour }),
    ]);
    run.sysopKey('Escape');
    assert.equal(await run.waitExit(), 0, 'exit code after ESC in the chat');
    assert.deepEqual(run.logLines(), [CHARSET, 'VexoChat Started!', 'Chat Started!', 'VexoChat Down ;-('], 'the log at the end');
  });
});

test('the caller pressing a key during the page ends the door without a chat', { timeout: 90000 }, async () => {
  await withDoor(binary, { args: PAGE_ARGS, picture: CHAT_PICTURE }, async (run) => {
    await pageUntilPaging(run);
    run.callerType('x');
    assert.equal(await run.waitExit(), 0, 'exit code');
    await run.waitAlike('the goodbye on wiped screens', finalScreen);
    assert.deepEqual(run.logLines(), [CHARSET, 'VexoChat Started!', 'VexoChat Down ;-('], 'the log');
  });
});

test('the sysop refusing the page with ESC aborts it', { timeout: 90000 }, async () => {
  await withDoor(binary, { args: PAGE_ARGS, picture: CHAT_PICTURE }, async (run) => {
    await pageUntilPaging(run);
    run.sysopKey('Escape');
    // The abort frames blink "Aborted!" between dots at row 20, column 30.
    await run.waitEach('the abort frames', textAt(20, 30, '[.....Aborted!.....]'));
    assert.equal(await run.waitExit(), 0, 'exit code');
    await run.waitAlike('the goodbye on wiped screens', finalScreen);
    assert.deepEqual(run.logLines(), [CHARSET, 'VexoChat Started!', 'VexoChat: Page Aborted', 'VexoChat Down ;-('], 'the log');
  });
});

test('a reason of one character is too short: the ENTER animation runs until a key', { timeout: 90000 }, async () => {
  await withDoor(binary, { args: PAGE_ARGS, picture: CHAT_PICTURE }, async (run) => {
    await run.waitAlike('the prompt after its flash', promptShown);
    run.sysopType('h');
    await run.waitAlike('the reason typed by the sysop', textAt(16, 15, 'h', { fg: 4 }));
    run.sysopKey('Enter');
    await run.waitAlike('the too-short text', textAt(21, 30, 'This Is To VEXO For WOrds -;)', { fg: 14 }));
    // The animation writes "ENTER" spread out at row 16 from column 15.
    await run.waitEach('the ENTER animation', (s) => (/E {2}N {2}T {2}E {2}R/.test(s.text(16, 15, 20)) ? true
      : `row 16 reads |${s.text(16)}|`));
    assert.deepEqual(run.logLines(), [CHARSET, 'VexoChat Started!', 'VexoChat: Reason 2 short!'], 'the log while the animation runs');
    assert.equal(run.exitCode(), null, 'the animation waits for a key');
    run.callerType(' ');
    assert.equal(await run.waitExit(), 0, 'exit code');
    await run.waitAlike('the goodbye on wiped screens', finalScreen);
    assert.deepEqual(run.logLines(), [CHARSET, 'VexoChat Started!', 'VexoChat: Reason 2 short!', 'VexoChat Down ;-('], 'the log');
  });
});
