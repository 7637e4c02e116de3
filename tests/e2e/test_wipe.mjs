// The wipe at the end of the chat, end to end: over a picture that fills
// the screen, ESC from either side blanks both screens alike, and only the
// credit line and the goodbye are drawn on them afterwards, whichever of
// the eight wipes ran.
// Run as: node test_wipe.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CALLER, SYSOP, TITLE_DEADLINE_MS, textAt, titleBarDrawn } from './chat_harness.mjs';
import { creditLine } from './chat_scenarios.mjs';
import { withDoor } from './door_with_macros.mjs';

const binary = process.argv[2];
// Every cell of rows 1 to 24 holds a letter in yellow on blue, written at
// its own position (no line ends, so neither screen scrolls); the last cell
// of row 24 is left out, since writing it moves the PC's cursor past the
// window and scrolls it.
const pictureGlyph = (r, c) => String.fromCharCode(65 + ((r * 7 + c) % 26));
function fullPicture() {
  let s = '\x1b[0m\x1b[2J\x1b[1;33;44m';
  for (let r = 1; r <= 24; r++) {
    s += `\x1b[${r};1H`;
    for (let c = 1; c <= (r === 24 ? 79 : 80); c++) s += pictureGlyph(r, c);
  }
  return Buffer.from(`${s}\x1b[0m`, 'latin1');
}

function pictureCell(screen, r, c) {
  const cell = screen.cell(r, c);
  if (r === 24 && c === 80) return true;
  return cell.g === pictureGlyph(r, c) && cell.fg === 14 && cell.bg === 1
    ? true : `row ${r} column ${c} holds ${JSON.stringify(cell.g)} fg ${cell.fg} bg ${cell.bg}, not the picture's ${pictureGlyph(r, c)}; the row reads |${screen.text(r)}|`;
}

const GOODBYE = '■ Don\'t Be So Vexo Next Time';
const WIPES = [1, 2, 3, 4, 5, 6, 7, 8];

// The screen after the wipe, credit and goodbye: every wipe leaves the same
// one, rows 1 to 24 blank on black but for those two lines.
function wipedScreen(screen) {
  const credit = creditLine()(screen);
  if (credit !== true) return credit;
  const good = textAt(2, 1, GOODBYE, { fg: 7 })(screen);
  if (good !== true) return good;
  const creditEnd = screen.text(1).replace(/\s+$/, '').length;
  const written = (r, c) => (r === 1 && c <= creditEnd) || (r === 2 && c <= GOODBYE.length);
  for (let r = 1; r <= 24; r++) {
    for (let c = 1; c <= 80; c++) {
      if (written(r, c)) continue;
      const cell = screen.cell(r, c);
      if (cell.g !== ' ' || cell.bg !== 0) {
        return `row ${r} column ${c} holds ${JSON.stringify(cell.g)} fg ${cell.fg} bg ${cell.bg}; the row reads |${screen.text(r)}|`;
      }
    }
  }
  return true;
}

// Every wipe, chosen through the door's test setting, ended from each side
// in turn.
for (const wipe of WIPES) {
  const side = wipe % 2 ? 'sysop' : 'caller';
  test(`ESC from the ${side}: wipe ${wipe} leaves both screens blank`, { timeout: 90000 }, async () => {
    await withDoor(binary, { picture: fullPicture(), env: { VEXOCHAT_TEST_WIPE: String(wipe) } }, async (run) => {
      await run.waitAlike('the chat over the picture', [titleBarDrawn(), (s) => pictureCell(s, 1, 1), (s) => pictureCell(s, 24, 1)],
        TITLE_DEADLINE_MS);
      run.sysopType('bye now');
      run.callerType('see you');
      await run.waitAlike('both sides typed', [
        textAt(SYSOP.top, SYSOP.left, 'bye now', { fg: SYSOP.colour }),
        textAt(CALLER.top, CALLER.left, 'see you', { fg: CALLER.colour }),
      ]);
      if (side === 'sysop') run.sysopKey('Escape');
      else run.callerType('\x1b');
      assert.equal(await run.waitExit(), 0, 'exit code');
      await run.waitAlike('the wiped screens', wipedScreen);
      assert.equal(run.logLines().at(-1), 'VexoChat Down ;-(', 'the last log line');
    });
  });
}
