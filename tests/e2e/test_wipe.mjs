// The wipe at the end of the chat, end to end: over a picture that fills
// the screen, ESC from either side blanks both screens alike, and only the
// credit line and the goodbye are drawn on them afterwards. The wipe is
// drawn at random; each run tells which kind it saw: the wipes that close
// or open leave column 80 of rows 1 to 24, the others blank rows 1 to 23
// whole and leave row 24.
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

// The screen after the wipe, credit and goodbye. Returns the kind of wipe
// seen ('rows' or 'closing') or what is wrong.
function wipedScreen(screen) {
  const credit = creditLine()(screen);
  if (credit !== true) return credit;
  const good = textAt(2, 1, GOODBYE, { fg: 7 })(screen);
  if (good !== true) return good;
  const creditEnd = screen.text(1).replace(/\s+$/, '').length;
  const written = (r, c) => (r === 1 && c <= creditEnd) || (r === 2 && c <= GOODBYE.length);
  const kind = pictureCell(screen, 5, 80) === true ? 'closing' : 'rows';
  for (let r = 1; r <= 24; r++) {
    for (let c = 1; c <= 80; c++) {
      if (written(r, c)) continue;
      const keep = kind === 'closing' ? c === 80 : r === 24;
      if (keep) {
        const p = pictureCell(screen, r, c);
        if (p !== true) return `${kind === 'closing' ? 'column 80 kept, as after a closing or opening wipe' : 'rows 1 to 23 wiped'}: ${p}`;
      } else {
        const cell = screen.cell(r, c);
        if (cell.g !== ' ' || cell.bg !== 0) {
          return `after a ${kind} wipe row ${r} column ${c} holds ${JSON.stringify(cell.g)} fg ${cell.fg} bg ${cell.bg}; the row reads |${screen.text(r)}|`;
        }
      }
    }
  }
  return true;
}

// Four ends, two from each side, so that both kinds of wipe turn up in
// most runs of this file.
for (const [i, side] of ['sysop', 'caller', 'sysop', 'caller'].entries()) {
  test(`ESC from the ${side} wipes both screens (run ${i + 1})`, { timeout: 90000 }, async () => {
    await withDoor(binary, { picture: fullPicture() }, async (run) => {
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
      const { local } = await run.waitAlike('the wiped screens', wipedScreen);
      const kind = pictureCell(local, 5, 80) === true ? 'closing' : 'rows';
      assert.equal(run.logLines().at(-1), 'VexoChat Down ;-(', 'the last log line');
      console.log(`# run ${i + 1}: a ${kind === 'closing' ? 'closing or opening' : 'row or column'} wipe`);
    });
  });
}
