// Drives the real door the way a host and a caller would, and reads both
// screens as cells.
//
// The sysop's side: the door runs in a private tmux server, in a window of
// exactly 80 x 25, with its local console on the pane's terminal; keys are
// typed with send-keys and the pane is read back with capture-pane.
//
// The caller's side: a TCP server on 127.0.0.1 that the door reaches through
// its link (directly, through a pty bridged by socat, or as the door's
// standard input and output); every byte the door sends is decoded from code
// page 437 and fed to a headless xterm of 80 x 25, which is read back as
// cells. Keys are bytes written to the socket.
//
// Both screens are reduced to the door's own terms: a code page 437 byte,
// a PC foreground 0 to 15 (bold + colour n is n + 8) and a PC background
// 0 to 15 (8 to 15: the blink bit is set), so that they can be compared
// cell by cell.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import xterm from '@xterm/headless';

const { Terminal } = xterm;

export const HERE = path.dirname(fileURLToPath(import.meta.url));
export const FIXTURES = path.join(HERE, 'fixtures');
// Every wait of the end-to-end tests has a deadline: a bound on a hang, not a
// speed test, so it holds on a loaded two-core machine with builds beside it.
export const DEFAULT_DEADLINE_MS = 30000;
// How long a door may take to end once its terminal and its caller have gone.
export const END_DEADLINE_MS = 20000;
// The title bar can be hidden for a few seconds by a joke that the chat
// scrolls through it now and then by chance; waits on it allow for that.
export const TITLE_DEADLINE_MS = DEFAULT_DEADLINE_MS + 15000;
export const DOOR_ARGS = ['/B38400', '/P1', '/N1'];

// ---------------------------------------------------------------------------
// Code page 437

// What the PC shows for each byte. Bytes 0 to 31 and 127 have glyphs on the
// PC screen (the local console draws them), but a caller's terminal acts on
// them as controls; see remoteDecode.
// prettier-ignore
export const CP437 = [
  ' ', '☺', '☻', '♥', '♦', '♣', '♠', '•', '◘', '○', '◙', '♂', '♀', '♪', '♫', '☼',
  '►', '◄', '↕', '‼', '¶', '§', '▬', '↨', '↑', '↓', '→', '←', '∟', '↔', '▲', '▼',
  ' ', '!', '"', '#', '$', '%', '&', "'", '(', ')', '*', '+', ',', '-', '.', '/',
  '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', ';', '<', '=', '>', '?',
  '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
  'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '^', '_',
  '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
  'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', '⌂',
  'Ç', 'ü', 'é', 'â', 'ä', 'à', 'å', 'ç', 'ê', 'ë', 'è', 'ï', 'î', 'ì', 'Ä', 'Å',
  'É', 'æ', 'Æ', 'ô', 'ö', 'ò', 'û', 'ù', 'ÿ', 'Ö', 'Ü', '¢', '£', '¥', '₧', 'ƒ',
  'á', 'í', 'ó', 'ú', 'ñ', 'Ñ', 'ª', 'º', '¿', '⌐', '¬', '½', '¼', '¡', '«', '»',
  '░', '▒', '▓', '│', '┤', '╡', '╢', '╖', '╕', '╣', '║', '╗', '╝', '╜', '╛', '┐',
  '└', '┴', '┬', '├', '─', '┼', '╞', '╟', '╚', '╔', '╩', '╦', '╠', '═', '╬', '╧',
  '╨', '╤', '╥', '╙', '╘', '╒', '╓', '╫', '╪', '┘', '┌', '█', '▄', '▌', '▐', '▀',
  'α', 'ß', 'Γ', 'π', 'Σ', 'σ', 'µ', 'τ', 'Φ', 'Θ', 'Ω', 'δ', '∞', 'φ', 'ε', '∩',
  '≡', '±', '≥', '≤', '⌠', '⌡', '÷', '≈', '°', '∙', '·', '√', 'ⁿ', '²', '■', '\u00a0',
];
if (CP437.length !== 256) throw new Error('the code page table must have 256 entries');

// Glyph back to byte. Bytes 0 and 255 look like a blank; a blank always reads
// back as 32. A few glyphs have look-alikes that some fonts and tables use.
const GLYPH_TO_BYTE = new Map();
for (let b = 255; b >= 0; b--) GLYPH_TO_BYTE.set(CP437[b], b);
GLYPH_TO_BYTE.set(' ', 32);
GLYPH_TO_BYTE.set('', 32); // an xterm cell never written
GLYPH_TO_BYTE.set('β', 0xe1);
GLYPH_TO_BYTE.set('μ', 0xe6);
GLYPH_TO_BYTE.set('Ω', 0xea);
GLYPH_TO_BYTE.set('∈', 0xee);
GLYPH_TO_BYTE.set('ϕ', 0xed);

export function glyphToByte(g) {
  const b = GLYPH_TO_BYTE.get(g);
  return b === undefined ? -1 : b;
}

// The caller's terminal: 0 to 127 are ASCII and its controls, only 128 to
// 255 are the PC's glyphs.
export function remoteDecode(buf) {
  let s = '';
  for (const b of buf) s += b < 128 ? String.fromCharCode(b) : CP437[b];
  return s;
}

// Text written in glyphs (or ASCII) to the bytes a PC keyboard would make.
export function toBytes(text) {
  if (Buffer.isBuffer(text)) return text;
  const out = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code < 128) out.push(code);
    else {
      const b = glyphToByte(ch);
      if (b < 0) throw new Error(`no code page 437 byte for ${JSON.stringify(ch)}`);
      out.push(b);
    }
  }
  return Buffer.from(out);
}

// What the door sends first when it asks the caller's terminal its
// character set: the question and the blanks over what it drew.
export const CHARSET_QUESTION = Buffer.from('\r\xc3\xa9\x1b[6n\r  \r', 'latin1');

// The door's bytes after its question, when it asked one.
export function afterQuestion(bytes) {
  return bytes.subarray(0, CHARSET_QUESTION.length).equals(CHARSET_QUESTION) ? bytes.subarray(CHARSET_QUESTION.length) : bytes;
}

export function isBlankByte(b) {
  return b === 0 || b === 32 || b === 255;
}

// ---------------------------------------------------------------------------
// Where an xterm legitimately differs from the PC's ANSI screen. The door
// positions the cursor before everything it writes, so none of these touches
// a cell of the chat, and the test picture keeps clear of them (it homes the
// cursor after ESC[2J, has no control bytes, no line of 80 characters, no
// line end on row 24 and no bold reverse video). The comparison allows no
// cell to differ: a test that meets one of these must say so itself.
export const KNOWN_DIFFERENCES = [
  {
    name: 'clear screen homes the cursor',
    why: 'ESC[2J homes the cursor on the PC; xterm leaves it where it was. Only text that ' +
      'follows ESC[2J without a position differs; the door clears from (1,1) or positions first.',
  },
  {
    name: 'control bytes drawn as glyphs',
    why: 'the PC screen draws bytes 0-6 and 14-31 as glyphs (☺, ♪, ...) and TAB as eight ' +
      'spaces without tab stops; a terminal acts on them as controls or ignores them. The chat ' +
      'never draws a typed control byte, so only a picture file could show one.',
  },
  {
    name: 'last column',
    why: 'the PC cursor moves to the next row as soon as column 80 is written (and scrolls ' +
      'on the last row of the window); xterm waits at column 80 until the next character. ' +
      'A picture line of exactly 80 characters followed by CR LF leaves an empty row locally only.',
  },
  {
    name: 'rows of the window',
    why: 'the local window is rows 1 to 24 (row 25 is the status bar): a line end on row 24 ' +
      'scrolls the local screen, while the 25-row terminal only moves to row 25.',
  },
  {
    name: 'reverse video with intensity',
    why: 'ESC[7m on the PC clears intensity before it swaps the colours; xterm keeps the cell ' +
      'bold, so after ESC[1;7m the caller\'s cell has a bright colour that the PC\'s lacks.',
  },
];

// ---------------------------------------------------------------------------
// Colours

// ANSI colour index to PC colour number.
const ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7];
// The PC's 16 colours as a display shows them, for the nearest match of a
// colour given as RGB or from the 256-colour cube.
const PC_RGB = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
  [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
  [255, 85, 255], [255, 255, 85], [255, 255, 255],
];

function xterm256Rgb(n) {
  if (n < 16) {
    const pc = n < 8 ? ANSI_TO_PC[n] : ANSI_TO_PC[n - 8] + 8;
    return PC_RGB[pc];
  }
  if (n < 232) {
    const v = [0, 95, 135, 175, 215, 255];
    const i = n - 16;
    return [v[Math.floor(i / 36)], v[Math.floor(i / 6) % 6], v[i % 6]];
  }
  const g = 8 + (n - 232) * 10;
  return [g, g, g];
}

function nearestPc(rgb) {
  let best = 0;
  let bestD = Infinity;
  PC_RGB.forEach((c, i) => {
    const d = (c[0] - rgb[0]) ** 2 + (c[1] - rgb[1]) ** 2 + (c[2] - rgb[2]) ** 2;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  });
  return best;
}

// A colour as a terminal holds it, to the PC's number: {kind: 'default'},
// {kind: 'palette', n} or {kind: 'rgb', rgb}.
function toPc(colour, bold, isFg) {
  let pc;
  if (colour.kind === 'default') pc = isFg ? 7 : 0;
  else if (colour.kind === 'palette') {
    if (colour.n < 8) pc = ANSI_TO_PC[colour.n];
    else if (colour.n < 16) pc = ANSI_TO_PC[colour.n - 8] + 8;
    else pc = nearestPc(xterm256Rgb(colour.n));
  } else pc = nearestPc(colour.rgb);
  if (isFg && bold && pc < 8) pc += 8;
  return pc;
}

function makeCell(glyph, fg, bg, bold, inverse, blink) {
  let f = toPc(fg, bold, true);
  let b = toPc(bg, false, false);
  if (inverse) [f, b] = [b, f];
  if (blink) b |= 8;
  return { b: glyphToByte(glyph), g: glyph, fg: f, bg: b };
}

// ---------------------------------------------------------------------------
// Screens

export class Screen {
  constructor(rows, cursor) {
    this.rows = rows; // 25 arrays of 80 cells, 0-based inside
    this.cursor = cursor; // {row, col} from 1, or undefined
  }

  cell(row, col) {
    return this.rows[row - 1][col - 1];
  }

  // The glyphs of a stretch of a row.
  text(row, col = 1, len = 80 - col + 1) {
    let s = '';
    for (let c = col; c < col + len; c++) s += this.cell(row, c).g || ' ';
    return s;
  }

  // One row as readable text: the glyphs, then the colours as fg/bg hex digits.
  describeRow(row) {
    const r = this.rows[row - 1];
    const glyphs = r.map((c) => (isBlankByte(c.b) ? ' ' : c.g)).join('');
    const fg = r.map((c) => c.fg.toString(16)).join('');
    const bg = r.map((c) => c.bg.toString(16)).join('');
    return { glyphs, fg, bg };
  }

  dump(label, rows = [1, 24]) {
    const lines = [`${label}:`];
    for (let r = rows[0]; r <= rows[1]; r++) lines.push(`  ${String(r).padStart(2)}|${this.describeRow(r).glyphs}|`);
    return lines.join('\n');
  }
}

// capture-pane -e writes each row's cells with SGR changes between them; the
// state carries on from one row to the next.
export function parseTmuxCapture(text, cols = 80, rowsWanted = 25) {
  const blank = () => ({ kind: 'default' });
  const st = { fg: blank(), bg: blank(), bold: false, inverse: false, blink: false };
  const reset = () => {
    st.fg = blank();
    st.bg = blank();
    st.bold = st.inverse = st.blink = false;
  };
  const applySgr = (params) => {
    const p = params === '' ? [0] : params.split(/[;:]/).map((x) => (x === '' ? 0 : Number(x)));
    for (let i = 0; i < p.length; i++) {
      const v = p[i];
      if (v === 0) reset();
      else if (v === 1) st.bold = true;
      else if (v === 22) st.bold = false;
      else if (v === 5 || v === 6) st.blink = true;
      else if (v === 25) st.blink = false;
      else if (v === 7) st.inverse = true;
      else if (v === 27) st.inverse = false;
      else if (v >= 30 && v <= 37) st.fg = { kind: 'palette', n: v - 30 };
      else if (v === 39) st.fg = blank();
      else if (v >= 40 && v <= 47) st.bg = { kind: 'palette', n: v - 40 };
      else if (v === 49) st.bg = blank();
      else if (v >= 90 && v <= 97) st.fg = { kind: 'palette', n: v - 90 + 8 };
      else if (v >= 100 && v <= 107) st.bg = { kind: 'palette', n: v - 100 + 8 };
      else if (v === 38 || v === 48) {
        let c;
        if (p[i + 1] === 5) {
          c = { kind: 'palette', n: p[i + 2] };
          i += 2;
        } else if (p[i + 1] === 2) {
          c = { kind: 'rgb', rgb: [p[i + 2], p[i + 3], p[i + 4]] };
          i += 4;
        }
        if (c) {
          if (v === 38) st.fg = c;
          else st.bg = c;
        }
      }
      // Underline, italics and the rest do not exist on the PC screen.
    }
  };

  const lines = text.split('\n');
  const rows = [];
  for (let r = 0; r < rowsWanted; r++) {
    const line = lines[r] ?? '';
    const cells = [];
    const chars = [...line];
    for (let i = 0; i < chars.length; i++) {
      const ch = chars[i];
      if (ch === '\x1b') {
        if (chars[i + 1] === '[') {
          let j = i + 2;
          let params = '';
          while (j < chars.length && /[0-9;:?]/.test(chars[j])) params += chars[j++];
          if (chars[j] === 'm') applySgr(params);
          i = j;
        } else if (chars[i + 1] === ']') {
          // An OSC (hyperlink) runs to BEL or ESC \.
          let j = i + 2;
          while (j < chars.length && chars[j] !== '\x07' && !(chars[j] === '\x1b' && chars[j + 1] === '\\')) j++;
          i = chars[j] === '\x07' ? j : j + 1;
        } else {
          i += 1;
        }
        continue;
      }
      if (cells.length < cols) cells.push(makeCell(ch, st.fg, st.bg, st.bold, st.inverse, st.blink));
    }
    // Cells past the end of what capture-pane wrote were never drawn.
    while (cells.length < cols) cells.push(makeCell(' ', blank(), blank(), false, false, false));
    rows.push(cells);
  }
  return new Screen(rows);
}

function xtermScreen(term) {
  const buf = term.buffer.active;
  const rows = [];
  const cell = buf.getNullCell();
  for (let y = 0; y < term.rows; y++) {
    const line = buf.getLine(buf.baseY + y);
    const cells = [];
    for (let x = 0; x < term.cols; x++) {
      line.getCell(x, cell);
      const colour = (isDefault, isPalette, value) =>
        isDefault ? { kind: 'default' } : isPalette ? { kind: 'palette', n: value }
          : { kind: 'rgb', rgb: [(value >> 16) & 255, (value >> 8) & 255, value & 255] };
      const fg = colour(cell.isFgDefault(), cell.isFgPalette(), cell.getFgColor());
      const bg = colour(cell.isBgDefault(), cell.isBgPalette(), cell.getBgColor());
      cells.push(makeCell(cell.getChars() || ' ', fg, bg, !!cell.isBold(), !!cell.isInverse(), !!cell.isBlink()));
    }
    rows.push(cells);
  }
  return new Screen(rows, { row: buf.cursorY + 1, col: buf.cursorX + 1 });
}

// Cells that differ between the two screens, rows 1 to 24 by default. A cell
// blank on both sides is compared by its background only (a terminal need
// not keep the foreground of a blank).
export function diffScreens(local, remote, { rows = [1, 24] } = {}) {
  const diffs = [];
  for (let r = rows[0]; r <= rows[1]; r++) {
    for (let c = 1; c <= 80; c++) {
      const a = local.cell(r, c);
      const b = remote.cell(r, c);
      const same = isBlankByte(a.b) && isBlankByte(b.b) ? a.bg === b.bg : a.b === b.b && a.fg === b.fg && a.bg === b.bg;
      if (!same) diffs.push({ row: r, col: c, local: a, remote: b });
    }
  }
  return diffs;
}

export function describeDiffs(diffs, local, remote, max = 6) {
  if (diffs.length === 0) return 'no differences';
  const rows = [...new Set(diffs.map((d) => d.row))];
  const out = [`${diffs.length} cells differ, in rows ${rows.join(', ')}:`];
  for (const r of rows.slice(0, max)) {
    const cols = diffs.filter((d) => d.row === r).map((d) => d.col);
    const l = local.describeRow(r);
    const m = remote.describeRow(r);
    out.push(`  row ${r}, columns ${cols.slice(0, 12).join(',')}${cols.length > 12 ? ',...' : ''}`);
    out.push(`    local  |${l.glyphs}|`);
    out.push(`    remote |${m.glyphs}|`);
    out.push(`    local  fg ${l.fg}`);
    out.push(`    remote fg ${m.fg}`);
    out.push(`    local  bg ${l.bg}`);
    out.push(`    remote bg ${m.bg}`);
  }
  const d = diffs[0];
  out.push(`  first: row ${d.row} column ${d.col}: local ${JSON.stringify(d.local)} remote ${JSON.stringify(d.remote)}`);
  return out.join('\n');
}

// Two screens alike in rows 1 to 24, with every check holding on each: true,
// or a text saying what is not so; `labels` name the two screens in it.
export function screensAlike(local, remote, checks = [], labels = ['local', 'remote']) {
  for (const [label, s] of [[labels[0], local], [labels[1], remote]]) {
    for (const c of checks) {
      const r = c(s);
      if (r !== true) return `${label}: ${r}`;
    }
  }
  const diffs = diffScreens(local, remote);
  return diffs.length ? `the screens differ: ${describeDiffs(diffs, local, remote)}` : true;
}

// ---------------------------------------------------------------------------
// Checks on one screen. Each returns true, or a text saying what is not there.

// `text` in glyphs or ASCII, from (row, col); fg checked on cells that are not
// blank, bg on every cell.
export function textAt(row, col, text, { fg, bg = 0 } = {}) {
  return (screen) => {
    const want = [...text];
    for (let i = 0; i < want.length; i++) {
      const cell = screen.cell(row, col + i);
      const wantByte = glyphToByte(want[i]);
      const blank = isBlankByte(wantByte);
      const okChar = blank ? isBlankByte(cell.b) : cell.b === wantByte;
      if (!okChar || (!blank && fg !== undefined && cell.fg !== fg) || (bg !== undefined && cell.bg !== bg)) {
        return `expected ${JSON.stringify(text)} at row ${row} column ${col}` +
          `${fg !== undefined ? ` in colour ${fg}` : ''} on ${bg}; column ${col + i} holds ` +
          `${JSON.stringify(cell.g)} fg ${cell.fg} bg ${cell.bg}; the row reads |${screen.text(row)}|`;
      }
    }
    return true;
  };
}

// Foreground of a stretch of cells, blanks included (the name fields hold
// blanks in the side's colour).
export function colourAt(row, col, len, fg) {
  return (screen) => {
    for (let c = col; c < col + len; c++) {
      if (screen.cell(row, c).fg !== fg) {
        return `expected colour ${fg} in row ${row} columns ${col}-${col + len - 1}; ` +
          `column ${c} has ${screen.cell(row, c).fg} (row colours ${screen.describeRow(row).fg})`;
      }
    }
    return true;
  };
}

export function blankAt(row, col, len, bg = 0) {
  return textAt(row, col, ' '.repeat(len), { bg });
}

// Every cell of the rows given blank on black, except the cells in `except`:
// [{row, from, to}].
export function blankElsewhere(rows, except = []) {
  return (screen) => {
    for (let r = rows[0]; r <= rows[1]; r++) {
      for (let c = 1; c <= 80; c++) {
        if (except.some((e) => e.row === r && c >= e.from && c <= e.to)) continue;
        const cell = screen.cell(r, c);
        if (!isBlankByte(cell.b) || cell.bg !== 0) {
          return `expected a blank at row ${r} column ${c}, found ${JSON.stringify(cell.g)} fg ${cell.fg} bg ${cell.bg}; ` +
            `the row reads |${screen.text(r)}|`;
        }
      }
    }
    return true;
  };
}

// The cells of a window: `rows` (strings of glyphs, padded with blanks to the
// window's width; missing rows are blank) drawn in `fg` on black.
export function windowHolds(win, rows, fg = win.colour) {
  return (screen) => {
    for (let i = 0; i <= win.bottom - win.top; i++) {
      const want = [...(rows[i] ?? '')];
      while (want.length < win.width) want.push(' ');
      const r = textAt(win.top + i, win.left, want.join(''), { fg, bg: 0 })(screen);
      if (r !== true) return r;
    }
    return true;
  };
}

export function all(...checks) {
  return (screen) => {
    for (const c of checks) {
      const r = c(screen);
      if (r !== true) return r;
    }
    return true;
  };
}

// ---------------------------------------------------------------------------
// Processes

function tmpDir(tag) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `vexo-${tag}-`));
}

function shellQuote(s) {
  return `'${String(s).replace(/'/g, `'\\''`)}'`;
}

async function until(what, fn, deadlineMs, onTimeout) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    const r = await fn();
    if (r) return r;
    if (Date.now() > end) throw new Error(`timed out after ${deadlineMs} ms waiting for ${what}${onTimeout ? `\n${onTimeout()}` : ''}`);
    await delay(25);
  }
}

// The bytes a test saw, printable, for fault reports.
export function escapeBytes(buf) {
  let s = '';
  for (const b of buf) {
    if (b === 27) s += '\\e';
    else if (b === 13) s += '\\r';
    else if (b === 10) s += '\\n';
    else if (b >= 32 && b < 127 && b !== 92) s += String.fromCharCode(b);
    else s += `\\x${b.toString(16).padStart(2, '0')}`;
  }
  return s;
}

let sessionCount = 0;

// What the host leaves for the door in its directory (the door's current
// directory, also named by RA): the caller's record and the configuration.
// A caller with two hours left, a quarter of an hour's inactivity allowed,
// and no names, so that both name fields show 20 blanks.
function writeHostFiles(dir) {
  const exitinfo = Buffer.alloc(2363);
  exitinfo.writeUInt16LE(38400, 0); // line speed
  exitinfo.writeUInt16LE(100, 691); // security
  exitinfo.writeUInt16LE(120, 1293); // minutes left
  exitinfo.writeUInt8(1, 1156); // language
  fs.writeFileSync(path.join(dir, 'EXITINFO.BBS'), exitinfo);
  const config = Buffer.alloc(6331);
  config.writeUInt16LE(900, 1479); // inactivity timeout, seconds
  config.writeUInt8(15, 1524); // status bar colours
  config.writeUInt8(1, 1525);
  // The system directory is the host's own, so the node files of tests that
  // run at once never meet (an empty one would name the root directory).
  const system = Buffer.from(dir, 'latin1');
  config.writeUInt8(Math.min(system.length, 80), 3027);
  system.copy(config, 3028, 0, 80);
  fs.writeFileSync(path.join(dir, 'CONFIG.RA'), config);
}

// The pane's terminal settings that the door must hand back as it found them.
const PANE_FLAGS = ['alternate_on', 'cursor_flag', 'insert_flag', 'keypad_cursor_flag', 'keypad_flag', 'mouse_any_flag', 'origin_flag'];

class Tmux {
  constructor(dir) {
    this.socket = `vexo-chat-${process.pid}-${++sessionCount}`;
    this.dir = dir;
    this.conf = path.join(dir, 'tmux.conf');
    // No status line, so the pane is the whole 80 x 25.
    fs.writeFileSync(this.conf, 'set -g status off\nset -g default-terminal tmux-256color\nset -g history-limit 0\n');
  }

  run(args, opts = {}) {
    return execFileSync('tmux', ['-u', '-L', this.socket, ...args], {
      encoding: 'utf8',
      env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' },
      ...opts,
    });
  }

  start(script) {
    this.run(['-f', this.conf, 'new-session', '-d', '-s', 'door', '-x', '80', '-y', '25', `bash ${shellQuote(script)}`]);
    this.started = true;
  }

  capture() {
    return parseTmuxCapture(this.run(['capture-pane', '-p', '-e', '-N', '-t', 'door']));
  }

  flags() {
    const fmt = PANE_FLAGS.map((f) => `#{${f}}`).join(' ');
    const vals = this.run(['display-message', '-p', '-t', 'door', fmt]).trim().split(' ');
    return Object.fromEntries(PANE_FLAGS.map((f, i) => [f, vals[i]]));
  }

  cursor() {
    const [x, y] = this.run(['display-message', '-p', '-t', 'door', '#{cursor_x} #{cursor_y}']).trim().split(' ').map(Number);
    return { row: y + 1, col: x + 1 };
  }

  panePid() {
    return Number(this.run(['display-message', '-p', '-t', 'door', '#{pane_pid}']).trim());
  }

  // Text goes in as key codes: ASCII through -H (so that nothing in it is
  // read as tmux syntax), anything else literally in UTF-8.
  sendText(text) {
    let ascii = [];
    const flush = () => {
      if (ascii.length) this.run(['send-keys', '-t', 'door', '-H', ...ascii]);
      ascii = [];
    };
    for (const ch of text) {
      const code = ch.codePointAt(0);
      if (code < 128) ascii.push(code.toString(16).padStart(2, '0'));
      else {
        flush();
        this.run(['send-keys', '-t', 'door', '-l', '--', ch]);
      }
    }
    flush();
  }

  sendKey(name) {
    this.run(['send-keys', '-t', 'door', name]);
  }

  kill() {
    if (!this.started) return;
    try {
      this.run(['kill-server'], { stdio: 'ignore' });
    } catch {
      // already gone
    }
    this.started = false;
  }
}

// The caller's side of a link, the one fake caller of every end-to-end test:
// a TCP server on 127.0.0.1 that takes one connection (a second is shut at
// once), keeps every byte the door sends with the time it came, and unless
// `terminal` is false feeds them to a headless xterm of 80 x 25, which
// answers the door's queries (cursor reports and the like) as a real
// terminal does. Times are Date.now() values. With `pieces`, what arrives is
// fed to the terminal in pieces of random sizes (1 to 16 bytes, now and then
// up to 64), so that every sequence the door sends is also read cut at every
// place; `seed` makes a run's cuts repeatable. With `charset: 'utf8'` the
// terminal is a UTF-8 one: it reads the door's bytes as UTF-8, and typed
// text goes out in UTF-8. With `answers: false` the terminal's answers never
// reach the line: a terminal that does not answer cursor requests, or a host
// that eats them. `host` stands between: a host that translates for the
// caller, { toCaller(buf), toDoor(buf) }, the door's bytes kept as it sent
// them and the terminal fed what the host made of them.
// The receiving side of a telnet client, resumably: IAC IAC is one 255,
// commands, negotiations and subnegotiations are taken out; `onOption(verb,
// option)` hears each negotiation.
export class TelnetStrip {
  constructor(onOption) {
    this.state = 'data';
    this.onOption = onOption;
  }

  feed(b) {
    const out = [];
    for (const x of b) {
      switch (this.state) {
        case 'data':
          if (x === 255) this.state = 'iac';
          else out.push(x);
          break;
        case 'iac':
          if (x === 255) {
            out.push(255);
            this.state = 'data';
          } else if (x >= 251 && x <= 254) {
            this.verb = x;
            this.state = 'option';
          }
          else if (x === 250) this.state = 'sb';
          else this.state = 'data';
          break;
        case 'option':
          if (this.onOption) this.onOption(this.verb, x);
          this.state = 'data';
          break;
        case 'sb':
          if (x === 255) this.state = 'sbiac';
          break;
        case 'sbiac':
          this.state = x === 240 ? 'data' : 'sb';
          break;
      }
    }
    return Buffer.from(out);
  }
}

// With `telnet`, the protocol is taken out of what arrives before anything
// else sees it (a tap sees the bytes as they came).
export class Caller {
  constructor({ terminal = true, pieces = false, seed = Math.floor(Math.random() * 0x7fffffff), charset = 'cp437', telnet = false, answers = true, host = null } = {}) {
    this.utf8 = charset === 'utf8';
    this.host = host;
    this.telnet = telnet ? new TelnetStrip() : null;
    const decode = this.utf8 ? (b) => b : remoteDecode;
    this.term = terminal ? new Terminal({ cols: 80, rows: 25, allowProposedApi: true, scrollback: 0 }) : null;
    this.pieces = pieces;
    this.seed = seed;
    this.rng = seed || 1;
    this.chunks = []; // {at, bytes}
    this.answers = [];
    this.closed = false;
    this.server = net.createServer();
    this.connected = new Promise((resolve) => {
      this.server.on('connection', (sock) => {
        if (this.sock) {
          sock.destroy();
          return;
        }
        this.sock = sock;
        this.connectedAt = Date.now();
        sock.on('data', (b) => {
          // A program of the caller's (a file transfer) may take the line:
          // a tap that returns true has taken the bytes.
          if (this.tap && this.tap(b)) return;
          if (this.telnet) b = this.telnet.feed(b);
          this.chunks.push({ at: Date.now(), bytes: b });
          if (this.host) b = this.host.toCaller(b);
          if (this.term && !this.pieces) this.term.write(decode(b));
          for (let at = 0; this.term && this.pieces && at < b.length;) {
            const n = this.nextPiece();
            this.term.write(decode(b.subarray(at, at + n)));
            at += n;
          }
        });
        sock.on('end', () => {
          this.endedAt ??= Date.now();
        });
        sock.on('close', () => {
          this.closed = true;
          this.closedAt ??= Date.now();
        });
        sock.on('error', () => {});
        resolve(sock);
      });
    });
    if (this.term) {
      this.term.onData((d) => {
        this.answers.push(d);
        const b = Buffer.from(d, 'binary');
        if (answers && this.sock && !this.sock.destroyed) this.sock.write(this.host ? this.host.toDoor(b) : b);
      });
    }
  }

  // A piece's size, from a small linear congruential generator.
  nextPiece() {
    this.rng = (Math.imul(this.rng, 1103515245) + 12345) & 0x7fffffff;
    const r = this.rng >>> 8;
    return r % 8 === 0 ? 1 + (r % 64) : 1 + (r % 16);
  }

  async listen() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.port = this.server.address().port;
  }

  // Every byte the door sent so far.
  bytes() {
    return Buffer.concat(this.chunks.map((c) => c.bytes));
  }

  allBytes() {
    return this.bytes();
  }

  // The first time the bytes so far held `needle`.
  timeOf(needle) {
    let acc = Buffer.alloc(0);
    for (const c of this.chunks) {
      acc = Buffer.concat([acc, c.bytes]);
      if (acc.includes(needle)) return c.at;
    }
    return undefined;
  }

  async screen() {
    if (!this.term) throw new Error('this caller has no terminal');
    await new Promise((resolve) => this.term.write('', resolve));
    return xtermScreen(this.term);
  }

  // A Buffer goes as it is; a string is ASCII and code page 437 glyphs.
  send(bytes) {
    if (!this.sock || this.sock.destroyed) throw new Error('the caller is not connected');
    const b = this.utf8 && !Buffer.isBuffer(bytes) ? Buffer.from(bytes, 'utf8') : toBytes(bytes);
    this.sock.write(this.host ? this.host.toDoor(b) : b);
  }

  hangUp() {
    this.hungUpAt ??= Date.now();
    if (this.sock) {
      this.sock.end();
      this.sock.destroy();
    }
  }

  stop() {
    if (this.sock) this.sock.destroy();
    this.server.close();
    if (this.term) this.term.dispose();
    this.term = null;
  }
}

// Named keys as the two sides type them. The caller's terminal sends the
// VT100 cursor keys; the door reads ESC [ A and ESC [ B as Up and Down.
const CALLER_KEYS = {
  Up: '\x1b[A',
  Down: '\x1b[B',
  Escape: '\x1b',
  Enter: '\r',
  'C-w': '\x17',
  'C-r': '\x12',
  BSpace: '\x08',
};

export const LINKS = ['tcp', 'serial', 'stdio'];

// Starts the door for one chat. `link`: 'tcp' (VEXOCHAT_LINK=tcp:...),
// 'serial' (a pty that socat bridges to the caller's TCP server) or 'stdio'
// (the door's standard input and output are the caller's connection, opened
// by bash's /dev/tcp in the pane; its local console is the pane's tty).
// `picture`: copy tests/e2e/fixtures/VC-CHAT.ANS into the door's current
// directory. `prepare(work)`: called with the door's directory once the host
// files are there, to change them or add files. The door always runs in a
// fresh temporary directory.
// `charset: 'utf8'`: the caller's terminal speaks UTF-8 and the door is told
// so (VEXOCHAT_CHARSET=utf8). `telnet`: the tcp link speaks telnet. `env`:
// more variables for the door's environment.
export async function startChat(binary, { link = 'tcp', picture = false, args = DOOR_ARGS, deadlineMs = DEFAULT_DEADLINE_MS, pieces = false, charset = 'cp437', prepare, telnet = false, env = {} } = {}) {
  if (!binary || !fs.existsSync(binary)) throw new Error(`no door binary at ${binary}: pass the path of vexochat as the first argument`);
  binary = fs.realpathSync(binary);
  for (const stray of [path.join(path.dirname(binary), 'VC-CHAT.ANS'), '/VC-CHAT.ANS']) {
    if (fs.existsSync(stray)) throw new Error(`${stray} exists; the chat would show it instead of the test's picture`);
  }
  const dir = tmpDir('chat');
  const work = path.join(dir, 'door');
  fs.mkdirSync(work);
  if (picture) fs.copyFileSync(path.join(FIXTURES, 'VC-CHAT.ANS'), path.join(work, 'VC-CHAT.ANS'));
  writeHostFiles(work);
  if (prepare) prepare(work);
  // The door reads Macro.lst from its own directory: it runs as a copy in
  // the door's directory beside one macro that no scenario types.
  const copy = path.join(work, 'vexochat');
  fs.copyFileSync(binary, copy);
  fs.chmodSync(copy, 0o755);
  fs.writeFileSync(path.join(work, 'Macro.lst'), 'ZQXUNTYPED\r\nnever typed by a test\r\n', 'binary');
  binary = copy;

  const caller = new Caller({ pieces, seed: process.env.VEXO_PIECES_SEED ? Number(process.env.VEXO_PIECES_SEED) : undefined, charset, telnet });
  await caller.listen();
  const tmux = new Tmux(dir);
  let socat;
  let socatLog = '';

  let linkEnv;
  let redirect = '';
  if (link === 'tcp') {
    linkEnv = `VEXOCHAT_LINK=tcp:127.0.0.1:${caller.port}${telnet ? ',telnet' : ''}`;
  } else if (link === 'serial') {
    const tty = path.join(dir, 'ttyV0');
    // wait-slave: socat connects to the caller only once the door has
    // opened the pty, and the caller's hang-up closes the pty's other end.
    socat = spawn('socat', ['-d', '-d', `pty,raw,echo=0,wait-slave,link=${tty}`, `tcp:127.0.0.1:${caller.port}`], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    socat.stderr.on('data', (d) => {
      socatLog += d.toString();
    });
    await until('socat to make the pty', () => fs.existsSync(tty), deadlineMs, () => socatLog);
    linkEnv = `VEXOCHAT_LINK=serial:${tty}`;
  } else if (link === 'stdio') {
    linkEnv = 'VEXOCHAT_LINK=stdio VEXOCHAT_CONSOLE=tty';
    redirect = '<&3 >&3 3<&-';
  } else {
    throw new Error(`unknown link ${link}`);
  }
  if (charset === 'utf8') linkEnv += ' VEXOCHAT_CHARSET=utf8';
  for (const [name, value] of Object.entries(env)) linkEnv += ` ${name}=${shellQuote(value)}`;

  // The pane runs this script: the terminal's settings, a wait until the
  // test has read the fresh terminal's modes, the door, its exit code into a
  // file, the settings again, and a quiet wait so that the pane keeps showing
  // what the door left on it.
  const script = path.join(dir, 'run-door.sh');
  const go = path.join(dir, 'go');
  execFileSync('mkfifo', [go]);
  fs.writeFileSync(script, [
    'export LANG=C.UTF-8 LC_ALL=C.UTF-8',
    'unset VEXOCHAT_LINK VEXOCHAT_CONSOLE VEXOCHAT_CHARSET',
    `export RA=${shellQuote(work)}`,
    `cd ${shellQuote(work)}`,
    `stty -g > ${shellQuote(path.join(dir, 'stty.before'))}`,
    `read -r _ < ${shellQuote(go)}`,
    link === 'stdio' ? `exec 3<>/dev/tcp/127.0.0.1/${caller.port}` : ':',
    `env ${linkEnv} ${shellQuote(binary)} ${args.map(shellQuote).join(' ')} ${redirect}`,
    `echo $? > ${shellQuote(path.join(dir, 'rc.part'))}`,
    `mv ${shellQuote(path.join(dir, 'rc.part'))} ${shellQuote(path.join(dir, 'rc'))}`,
    `stty -g > ${shellQuote(path.join(dir, 'stty.after'))}`,
    'exec 3<&-',
    'exec tail -f /dev/null',
    '',
  ].join('\n'));
  tmux.start(script);

  const session = new ChatSession({ dir, work, tmux, caller, socat, link, binary, socatLog: () => socatLog });
  try {
    await until('the pane to start', () => fs.existsSync(path.join(dir, 'stty.before')), deadlineMs, () => session.describeLocal());
    session.initialFlags = tmux.flags();
    // The fifo opens for writing once the script waits on it (never block
    // on a script that died before).
    const fd = await until('the pane to wait for the start', () => {
      try {
        return fs.openSync(go, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
      } catch (e) {
        if (e.code === 'ENXIO') return false;
        throw e;
      }
    }, deadlineMs, () => session.describeLocal());
    fs.writeSync(fd, 'go\n');
    fs.closeSync(fd);
    await until('the door to reach the caller', () => caller.sock, deadlineMs, () => session.describeLocal());
    session.doorPid = findDoor(tmux.panePid(), binary);
    if (!session.doorPid) throw new Error(`the door's process is not the pane's child\n${session.describeLocal()}`);
  } catch (e) {
    session.stopNow();
    throw e;
  }
  return session;
}

class Side {
  constructor(session, name) {
    this.session = session;
    this.name = name;
  }
}

class SysopSide extends Side {
  type(text) {
    this.session.tmux.sendText(text);
  }

  key(name) {
    this.session.tmux.sendKey(name);
  }
}

class CallerSide extends Side {
  type(text) {
    this.session.caller.send(text);
  }

  key(name) {
    const seq = CALLER_KEYS[name];
    if (seq === undefined) throw new Error(`no caller key ${name}`);
    this.session.caller.send(seq);
  }

  send(bytes) {
    this.session.caller.send(bytes);
  }
}

export class ChatSession {
  constructor({ dir, work, tmux, caller, socat, link, binary, socatLog }) {
    Object.assign(this, { dir, work, tmux, caller, socat, link, binary, socatLog });
    this.sysop = new SysopSide(this, 'sysop');
    this.callerSide = new CallerSide(this, 'caller');
    this.stopped = false;
    const cleanup = () => this.stopNow();
    process.once('exit', cleanup);
    this.removeExitHook = () => process.removeListener('exit', cleanup);
  }

  side(name) {
    return name === 'sysop' ? this.sysop : this.callerSide;
  }

  local() {
    return this.tmux.capture();
  }

  remote() {
    return this.caller.screen();
  }

  exitCode() {
    const f = path.join(this.dir, 'rc');
    return fs.existsSync(f) ? Number(fs.readFileSync(f, 'utf8').trim()) : null;
  }

  describeLocal() {
    let s;
    try {
      s = this.local().dump('local screen');
    } catch (e) {
      s = `local screen unreadable: ${e.message}`;
    }
    const rc = this.exitCode();
    return `${s}\ndoor exit code: ${rc === null ? 'still running' : rc}${this.socat ? `\nsocat: ${this.socatLog()}` : ''}`;
  }

  async describe() {
    const local = this.local();
    const remote = await this.remote();
    const tail = this.caller.allBytes().subarray(-600);
    const lc = this.tmux.cursor();
    return [
      `${local.dump('local screen')}\n  cursor at row ${lc.row} column ${lc.col}`,
      `${remote.dump('remote screen')}\n  cursor at row ${remote.cursor.row} column ${remote.cursor.col}`,
      `last bytes the door sent: ${escapeBytes(tail)}`,
      this.caller.pieces ? `the caller's terminal was fed in random pieces (VEXO_PIECES_SEED=${this.caller.seed})` : '',
      this.caller.answers.length ? `the caller's terminal answered: ${escapeBytes(Buffer.from(this.caller.answers.join(''), 'binary'))}` : '',
      `door exit code: ${this.exitCode() ?? 'still running'}`,
    ].filter(Boolean).join('\n');
  }

  // Waits until `check` holds. `check({local, remote})` returns true or a
  // text saying what is still missing; the last such text is in the error.
  async waitFor(what, check, deadlineMs = DEFAULT_DEADLINE_MS) {
    const end = Date.now() + deadlineMs;
    let reason = '';
    for (;;) {
      const local = this.local();
      const remote = await this.remote();
      const r = check({ local, remote });
      if (r === true) return { local, remote };
      reason = r;
      if (Date.now() > end) {
        throw new Error(`${what}: not reached within ${deadlineMs} ms: ${reason}\n${await this.describe()}`);
      }
      await delay(40);
    }
  }

  // Waits until both screens are alike (rows 1 to 24) and every check in
  // `both` holds on each of them.
  async expectAlike(what, both = [], { deadlineMs = DEFAULT_DEADLINE_MS, rows } = {}) {
    const checks = Array.isArray(both) ? both : [both];
    return this.waitFor(what, ({ local, remote }) => {
      for (const [label, screen] of [['local', local], ['remote', remote]]) {
        for (const c of checks) {
          const r = c(screen);
          if (r !== true) return `${label} screen: ${r}`;
        }
      }
      const diffs = diffScreens(local, remote, { rows });
      return diffs.length === 0 ? true : `the screens differ: ${describeDiffs(diffs, local, remote)}`;
    }, deadlineMs);
  }

  async waitExit(deadlineMs = DEFAULT_DEADLINE_MS) {
    await until('the door to end', () => this.exitCode() !== null, deadlineMs, () => this.describeLocal());
    return this.exitCode();
  }

  // What the pane's terminal looks like after the door: the same settings
  // (stty) and the same modes as before it started.
  terminalRestored() {
    const before = fs.readFileSync(path.join(this.dir, 'stty.before'), 'utf8').trim();
    const afterFile = path.join(this.dir, 'stty.after');
    if (!fs.existsSync(afterFile)) return 'no terminal settings were taken after the door';
    const after = fs.readFileSync(afterFile, 'utf8').trim();
    if (before !== after) return `terminal settings before the door: ${before}\n  after the door: ${after}`;
    const flags = this.tmux.flags();
    for (const [k, v] of Object.entries(this.initialFlags)) {
      if (flags[k] !== v) return `terminal mode ${k} was ${v} before the door and is ${flags[k]} after it`;
    }
    return true;
  }

  // Ends the chat: the pane's terminal and the caller's connection go away,
  // after which the door has to end by itself. Returns true, or what was
  // wrong: a door still running END_DEADLINE_MS later is killed and reported.
  async stop() {
    if (this.stopped) return true;
    this.stopped = true;
    this.removeExitHook();
    const pid = this.doorPid;
    this.tmux.kill();
    this.caller.stop();
    if (this.socat && this.socat.exitCode === null) this.socat.kill();
    let result = true;
    if (pid) {
      const end = Date.now() + END_DEADLINE_MS;
      while (processRunning(pid, this.binary) && Date.now() < end) await delay(50);
      if (processRunning(pid, this.binary)) {
        process.kill(pid, 'SIGKILL');
        result = `the door (pid ${pid}) was still running ${END_DEADLINE_MS / 1000} s after its terminal and its caller had gone`;
      }
    }
    const left = removeDir(this.dir);
    return result === true && left !== true ? left : result;
  }

  // The same at once, for a test process that is ending anyway.
  stopNow() {
    if (this.stopped) return;
    this.stopped = true;
    this.tmux.kill();
    this.caller.stop();
    if (this.socat && this.socat.exitCode === null) this.socat.kill();
    if (this.doorPid && processRunning(this.doorPid, this.binary)) process.kill(this.doorPid, 'SIGKILL');
    removeDir(this.dir);
  }
}

// Removes the session's directory; something still writing into it is named.
function removeDir(dir) {
  try {
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 40, retryDelay: 50 });
    return true;
  } catch (e) {
    const entries = [];
    const walk = (d) => {
      for (const f of fs.readdirSync(d, { withFileTypes: true })) {
        entries.push(path.join(d, f.name).slice(dir.length));
        if (f.isDirectory()) walk(path.join(d, f.name));
      }
    };
    try {
      walk(dir);
    } catch {
      // gone after all
    }
    return `the test directory ${dir} could not be removed (${e.code}); it holds: ${entries.join(' ')}`;
  }
}

// A live (not zombie) process running `binary`.
function processRunning(pid, binary) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const state = stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3);
    return state !== 'Z' && state !== 'X' && fs.readlinkSync(`/proc/${pid}/exe`) === binary;
  } catch {
    return false;
  }
}

// The door's process: the child of the pane's shell that runs `binary`.
function findDoor(panePid, binary) {
  for (const p of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(p)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === panePid && processRunning(Number(p), binary)) return Number(p);
    } catch {
      // gone meanwhile
    }
  }
  return undefined;
}

// Runs `body` with a fresh chat and always ends it; a door that does not
// end with its terminal and its caller fails the test.
export async function withChat(binary, opts, body) {
  const s = await startChat(binary, opts);
  let failed = true;
  try {
    await body(s);
    failed = false;
  } finally {
    const r = await s.stop();
    if (r !== true && !failed) throw new Error(r);
  }
}

// ---------------------------------------------------------------------------
// The screen layout of the chat

export const SYSOP = { name: 'sysop', top: 4, bottom: 11, left: 2, width: 48, wrapCol: 50, colour: 2, nameRow: 3, nameCol: 18 };
export const CALLER = { name: 'caller', top: 15, bottom: 22, left: 32, width: 47, wrapCol: 76, colour: 4, nameRow: 23, nameCol: 44 };
export const NAME_WIDTH = 20;

// Row 13 from column 28: [columns, glyphs, colour].
export const TITLE_BAR = [
  [28, '·=≡──', 8],
  [33, '──', 11],
  [35, '──', 15],
  [37, 'ZUDOV!', 7],
  [43, '──', 15],
  [45, '──', 11],
  [47, '──≡=·', 8],
];

export function titleBarDrawn() {
  return all(...TITLE_BAR.map(([col, glyphs, fg]) => textAt(13, col, glyphs, { fg })));
}

// Both names are drawn in their side's colour (the fields hold blanks while
// no host files are read).
export function namesIn(sysopColour, callerColour) {
  return all(
    colourAt(SYSOP.nameRow, SYSOP.nameCol, NAME_WIDTH, sysopColour),
    colourAt(CALLER.nameRow, CALLER.nameCol, NAME_WIDTH, callerColour),
  );
}

// ---------------------------------------------------------------------------
// What a window shows after a run of typed keys, worked out the way a person
// reads the chat's rules: characters go at the cursor; a character that would
// go at or past the wrap column first moves the word typed so far to the next
// row (the caller's word of 45 or more stays and the row just breaks); the
// sysop's word buffer starts afresh every 20 characters; Enter starts a new
// row (it forgets the command word but not the word that a wrap moves); a
// row past the bottom scrolls the window up; backspace steps back, into the
// row above at the column where that row's text ended.
// Keys: byte values 32 to 255 (96 excluded), 8 and 13. Returns the rows as
// strings of glyphs and the cursor.

const WORD_BREAKS = new Set([...' !"\'()*+,-.<=>?[]{}'].map((c) => c.charCodeAt(0)));

export function modelWindow(win, keys) {
  const caller = win === CALLER;
  const height = win.bottom - win.top + 1;
  const rows = Array.from({ length: height }, () => Array(win.width).fill(32));
  // Where each row's text ended, for backspace; index = window row.
  const lineEnd = Array(height + 1).fill(caller ? 34 : 2);
  let r = 0;
  let c = win.left;
  let word = [];
  const put = (col, b) => {
    rows[r][col - win.left] = b;
  };
  const scroll = (keepWord) => {
    rows.shift();
    rows.push(Array(win.width).fill(32));
    lineEnd.shift();
    lineEnd.push(lineEnd[lineEnd.length - 1]);
    r = height - 1;
    if (!keepWord) word = [];
  };
  const down = (keepWord) => {
    r += 1;
    if (r >= height) scroll(keepWord);
  };
  for (const k of keys) {
    if (k === 13) {
      lineEnd[r] = c;
      c = win.left;
      down(false);
      continue;
    }
    if (k === 8) {
      word.pop();
      c -= 1;
      if (c < win.left) {
        if (r === 0) c = win.left;
        else {
          r -= 1;
          c = Math.max(lineEnd[r], caller ? win.left : 1);
        }
      }
      put(c, 32);
      continue;
    }
    if (k < 32 || k === 96) throw new Error(`the window model takes no key ${k}`);
    const brk = WORD_BREAKS.has(k);
    if (brk) word = [];
    if (!caller && word.length >= 20) word = [];
    if (c >= win.wrapCol) {
      const n = word.length;
      if (caller && n >= 45) {
        down(true);
        c = win.left;
      } else {
        for (let i = c - n; i < c; i++) if (i >= win.left) put(i, 32);
        if (caller) lineEnd[r] = c;
        c = win.left;
        down(true);
        for (const b of word) put(c++, b);
      }
    }
    put(c, k);
    c += 1;
    if (!brk) word.push(k);
  }
  return {
    rows: rows.map((row) => row.map((b) => CP437[b]).join('')),
    cursor: { row: win.top + r, col: c },
  };
}

export function keysOf(text) {
  return [...toBytes(text)];
}

// A headless terminal's screen as cells, for tests that feed a terminal of
// their own.
export function terminalScreen(term) {
  return xtermScreen(term);
}

// ---------------------------------------------------------------------------
// Helpers of the tests that leave the chat and come back to it

// A row's text on a screen, trailing blanks cut.
export const rowText = (screen, row) => screen.text(row).replace(/ +$/, '');

// The chat screen drawn alike on both sides.
export async function chatUp(s) {
  await s.expectAlike('the chat screen', titleBarDrawn(), { deadlineMs: TITLE_DEADLINE_MS });
}

// Rows 1 to 24 of both screens as they are now, to compare with later.
export async function bothScreens(s) {
  const local = s.local(), remote = await s.remote();
  const rows = (sc) => Array.from({ length: 24 }, (_, i) => sc.text(i + 1));
  return { local: rows(local), remote: rows(remote) };
}

// Waits until both screens show again what bothScreens took.
export async function screensAsBefore(s, what, before) {
  await s.waitFor(what, ({ local, remote }) => {
    for (let r = 1; r <= 24; r++) {
      if (local.text(r) !== before.local[r - 1]) return `local row ${r} reads |${local.text(r)}|, was |${before.local[r - 1]}|`;
      if (remote.text(r) !== before.remote[r - 1]) return `remote row ${r} reads |${remote.text(r)}|, was |${before.remote[r - 1]}|`;
    }
    return true;
  });
}
