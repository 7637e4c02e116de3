// The sysop's web console: logs in with the secret, keeps the list of nodes
// the server sends, draws the node looked at from the console protocol's
// screen messages, and sends the keys typed here as the PC key words the
// door reads from its console.
'use strict';

const $ = (id) => document.getElementById(id);
const COLS = 80;
const ROWS = 25;

// ---- state

let glyphs = null; // the 256 glyphs of code page 437, from the server
let fromGlyph = new Map(); // a typed character to its code page 437 byte
let ws = null;
let watching = 0; // the node whose screen is shown
let nodes = [];
const pages = new Map(); // node -> {name, reason}
const cells = new Uint8Array(COLS * ROWS * 2);
let cursor = { col: 1, row: 1 };
let haveScreen = false;
const dirty = new Set();
let drawPending = false;
let altNext = false;
let retry = null;

// ---- sound

let audio = null;
let toneOsc = null;
function audioContext() {
  try {
    audio ??= new AudioContext();
    if (audio.state === 'suspended') audio.resume();
  } catch {
    audio = null;
  }
  return audio;
}

function beep(hz = 880, ms = 120, at = 0) {
  const a = audioContext();
  if (!a) return;
  const o = a.createOscillator();
  const g = a.createGain();
  o.type = 'square';
  o.frequency.value = hz;
  g.gain.value = 0.06;
  o.connect(g).connect(a.destination);
  const start = a.currentTime + at / 1000;
  o.start(start);
  o.stop(start + ms / 1000);
}

function ring() {
  for (let i = 0; i < 3; i++) {
    beep(988, 110, i * 260);
    beep(1319, 110, i * 260 + 120);
  }
}

function tone(hz) {
  const a = audioContext();
  if (toneOsc) {
    toneOsc.stop();
    toneOsc = null;
  }
  if (!a || !hz) return;
  toneOsc = a.createOscillator();
  const g = a.createGain();
  toneOsc.type = 'square';
  toneOsc.frequency.value = hz;
  g.gain.value = 0.05;
  toneOsc.connect(g).connect(a.destination);
  toneOsc.start();
}

// ---- the views

function show(view) {
  for (const id of ['login', 'list', 'node']) $(id).hidden = id !== view;
  $('logout').hidden = view === 'login';
  $('notify').hidden = view === 'login' || !('Notification' in window) || Notification.permission !== 'default';
  if (view === 'node') focusKeys();
}

function status(text) {
  $('status').textContent = text;
}

function renderList() {
  const body = $('nodes').tBodies[0];
  body.textContent = '';
  for (const n of nodes) {
    const tr = document.createElement('tr');
    tr.tabIndex = 0;
    tr.dataset.node = n.node;
    if (n.paging || pages.has(n.node)) tr.classList.add('paging');
    const sysop = [];
    if (n.watchers) sysop.push(`web ×${n.watchers}`);
    if (n.consoles) sysop.push(`console ×${n.consoles}`);
    for (const text of [String(n.node), n.caller || '-', n.doing || '-', sysop.join(', ') || '-']) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.append(td);
    }
    tr.addEventListener('click', () => openNode(n.node));
    tr.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') openNode(n.node);
    });
    body.append(tr);
  }
  $('no-nodes').hidden = nodes.length > 0;
  if (watching) {
    const n = nodes.find((x) => x.node === watching);
    $('node-title').textContent = n ? [`Node ${n.node}: ${n.caller || 'no caller'}`, n.doing].filter(Boolean).join(' · ') : `Node ${watching}`;
  }
}

function renderPages() {
  const box = $('pages');
  box.textContent = '';
  for (const [node, p] of pages) {
    const div = document.createElement('div');
    div.className = 'page';
    div.dataset.node = node;
    const text = document.createElement('span');
    text.textContent = `${p.name || 'A caller'} on node ${node} pages you: ${p.reason || '(no reason)'}`;
    const open = document.createElement('button');
    open.type = 'button';
    open.textContent = watching === node ? 'Enter answers' : 'Open the node';
    open.addEventListener('click', () => openNode(node));
    div.append(text, open);
    box.append(div);
  }
  renderList();
}

function notifyPage(node, p) {
  if (!('Notification' in window) || Notification.permission !== 'granted') return;
  try {
    const n = new Notification(`Page from ${p.name || 'a caller'} on node ${node}`, { body: p.reason || '', tag: `vexochat-page-${node}` });
    n.onclick = () => {
      window.focus();
      openNode(node);
      n.close();
    };
  } catch {
    // Some browsers allow notifications only from a service worker.
  }
}

// ---- the screen

function buildScreen() {
  const screen = $('screen');
  screen.textContent = '';
  for (let r = 0; r < ROWS; r++) {
    const row = document.createElement('div');
    row.className = 'row';
    screen.append(row);
    dirty.add(r);
  }
  fitScreen();
}

function classOf(attr) {
  let c = `f${attr & 15} b${(attr >> 4) & 7}`;
  if (attr & 0x80) c += ' bl';
  return c;
}

// Each row as runs of cells of one attribute; the cursor's cell a run of its own.
function drawRow(r) {
  const row = $('screen').children[r];
  if (!row || !glyphs) return;
  row.textContent = '';
  let run = '';
  let runClass = null;
  const flush = () => {
    if (run === '') return;
    const span = document.createElement('span');
    span.className = runClass;
    span.textContent = run;
    row.append(span);
    run = '';
  };
  for (let c = 0; c < COLS; c++) {
    const i = (r * COLS + c) * 2;
    let cls = classOf(cells[i + 1]);
    const isCursor = haveScreen && cursor.row === r + 1 && cursor.col === c + 1;
    if (isCursor) cls += ' cur';
    if (cls !== runClass || isCursor) {
      flush();
      runClass = cls;
    }
    run += glyphs[cells[i]];
    if (isCursor) {
      flush();
      runClass = null;
    }
  }
  flush();
}

function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    for (const r of dirty) drawRow(r);
    dirty.clear();
  });
}

function markCursor(old) {
  if (old.row >= 1 && old.row <= ROWS) dirty.add(old.row - 1);
  if (cursor.row >= 1 && cursor.row <= ROWS) dirty.add(cursor.row - 1);
}

// One binary message: the node, then the console protocol's 'F', 'C' and
// 'U' messages. Anything else ends the reading of the message.
function onScreenMessage(buf) {
  const b = new Uint8Array(buf);
  if (b.length < 2) return;
  const node = b[0] | (b[1] << 8);
  if (node !== watching) return;
  let at = 2;
  while (at < b.length) {
    const type = String.fromCharCode(b[at++]);
    if (type === 'F') {
      if (at + COLS * ROWS * 2 + 2 > b.length) return;
      const old = { ...cursor };
      cells.set(b.subarray(at, at + COLS * ROWS * 2));
      at += COLS * ROWS * 2;
      cursor = { col: b[at], row: b[at + 1] };
      at += 2;
      haveScreen = true;
      for (let r = 0; r < ROWS; r++) dirty.add(r);
      markCursor(old);
    } else if (type === 'C') {
      if (at + 4 > b.length) return;
      const first = b[at] | (b[at + 1] << 8);
      const count = b[at + 2] | (b[at + 3] << 8);
      at += 4;
      if (first + count > COLS * ROWS || at + count * 2 > b.length) return;
      cells.set(b.subarray(at, at + count * 2), first * 2);
      at += count * 2;
      for (let r = Math.floor(first / COLS); r <= Math.floor((first + count - 1) / COLS); r++) dirty.add(r);
    } else if (type === 'U') {
      if (at + 2 > b.length) return;
      const old = { ...cursor };
      cursor = { col: b[at], row: b[at + 1] };
      at += 2;
      markCursor(old);
    } else {
      return;
    }
  }
  scheduleDraw();
}

// The screen as wide as the window allows, up to a comfortable size.
function fitScreen() {
  const screen = $('screen');
  const probe = document.createElement('span');
  probe.textContent = 'M'.repeat(COLS);
  probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;font-size:100px';
  probe.style.fontFamily = getComputedStyle(screen).fontFamily;
  document.body.append(probe);
  const perPx = probe.getBoundingClientRect().width / 100;
  probe.remove();
  const room = Math.min(window.innerWidth, document.documentElement.clientWidth || window.innerWidth) - 12;
  if (perPx > 0) screen.style.fontSize = `${Math.max(4, Math.min(20, Math.floor((room / perPx) * 10) / 10))}px`;
}

// ---- keys

// The PC's scan codes: extended keys, and the letters and digits for ALT.
const EXTENDED = {
  ArrowUp: 0x48, ArrowDown: 0x50, ArrowLeft: 0x4b, ArrowRight: 0x4d,
  Home: 0x47, End: 0x4f, PageUp: 0x49, PageDown: 0x51, Insert: 0x52, Delete: 0x53,
  F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44,
  F11: 0x85, F12: 0x86,
};
// SHIFT, CTRL and ALT with F1 to F10 each have a row of their own.
const F_ROWS = { shift: 0x54, ctrl: 0x5e, alt: 0x68 };
const LETTER_SCAN = {
  q: 0x10, w: 0x11, e: 0x12, r: 0x13, t: 0x14, y: 0x15, u: 0x16, i: 0x17, o: 0x18, p: 0x19,
  a: 0x1e, s: 0x1f, d: 0x20, f: 0x21, g: 0x22, h: 0x23, j: 0x24, k: 0x25, l: 0x26,
  z: 0x2c, x: 0x2d, c: 0x2e, v: 0x2f, b: 0x30, n: 0x31, m: 0x32,
  1: 0x78, 2: 0x79, 3: 0x7a, 4: 0x7b, 5: 0x7c, 6: 0x7d, 7: 0x7e, 8: 0x7f, 9: 0x80, 0: 0x81, '-': 0x82, '=': 0x83,
};
const PLAIN = { Escape: 27, Enter: 13, Backspace: 8, Tab: 9 };

function sendKeys(pairs) {
  if (!ws || ws.readyState !== WebSocket.OPEN || !watching || pairs.length === 0) return;
  const out = new Uint8Array(1 + pairs.length * 2);
  out[0] = 'K'.charCodeAt(0);
  pairs.forEach(([ch, scan], i) => {
    out[1 + i * 2] = ch;
    out[2 + i * 2] = scan;
  });
  ws.send(out);
}

function setAlt(on) {
  altNext = on;
  $('alt').setAttribute('aria-pressed', on ? 'true' : 'false');
}

// A key event to a PC key word, or null for one that is text (sent from the
// input event) or not the door's.
function pcKey(e, alt) {
  const name = e.key;
  if (/^F([1-9]|10)$/.test(name) && (e.shiftKey || e.ctrlKey || alt)) {
    const n = Number(name.slice(1)) - 1;
    return [0, (alt ? F_ROWS.alt : e.ctrlKey ? F_ROWS.ctrl : F_ROWS.shift) + n];
  }
  if (name in EXTENDED) return [0, EXTENDED[name]];
  if (name in PLAIN) return [PLAIN[name], 0];
  if (name.length === 1) {
    const lower = name.toLowerCase();
    if (alt && lower in LETTER_SCAN) return [0, LETTER_SCAN[lower]];
    if (e.ctrlKey && lower >= 'a' && lower <= 'z') return [lower.charCodeAt(0) & 31, 0];
  }
  return null;
}

function byteOf(ch) {
  const code = ch.codePointAt(0);
  if (code === 10) return 13;
  if (code < 128) return code;
  const b = fromGlyph.get(ch);
  return b === undefined ? -1 : b;
}

function typeText(text) {
  const pairs = [];
  for (const ch of text) {
    if (altNext) {
      const scan = LETTER_SCAN[ch.toLowerCase()];
      setAlt(false);
      if (scan !== undefined) {
        pairs.push([0, scan]);
        continue;
      }
    }
    const b = byteOf(ch);
    if (b >= 0) pairs.push([b, 0]);
  }
  sendKeys(pairs);
}

function focusKeys() {
  const t = $('typein');
  t.focus({ preventScroll: true });
}

function onKeyDown(e) {
  if ($('node').hidden || !watching) return;
  if (e.isComposing) return;
  const alt = e.altKey || altNext;
  const key = pcKey(e, alt);
  if (!key) return;
  e.preventDefault();
  if (altNext) setAlt(false);
  sendKeys([key]);
}

function onInput() {
  const t = $('typein');
  if (t.value) typeText(t.value);
  t.value = '';
}

// ---- the connection

function wsUrl() {
  return `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws`;
}

function connect() {
  clearTimeout(retry);
  status('connecting…');
  ws = new WebSocket(wsUrl());
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => {
    status('connected');
    if (watching) sendOpen(watching);
  };
  ws.onmessage = (ev) => {
    if (typeof ev.data !== 'string') {
      onScreenMessage(ev.data);
      return;
    }
    let m;
    try {
      m = JSON.parse(ev.data);
    } catch {
      return;
    }
    onMessage(m);
  };
  ws.onclose = async () => {
    ws = null;
    status('disconnected; trying again…');
    const r = await fetch('/session', { credentials: 'same-origin' }).catch(() => null);
    if (r && r.status === 401) {
      show('login');
      status('');
      return;
    }
    retry = setTimeout(connect, 2000);
  };
}

function sendOpen(node) {
  if (!ws || ws.readyState !== WebSocket.OPEN) return;
  ws.send(new Uint8Array(['O'.charCodeAt(0), node & 255, (node >> 8) & 255]));
}

function onMessage(m) {
  switch (m.t) {
    case 'hello':
      glyphs = Array.from(m.glyphs);
      fromGlyph = new Map();
      for (let b = 255; b >= 128; b--) fromGlyph.set(glyphs[b], b);
      if ($('node').hidden) show('list');
      break;
    case 'nodes':
      nodes = m.nodes;
      renderList();
      break;
    case 'opened':
      if (m.node === 0 && watching !== 0) {
        status(`node ${watching} is not running`);
        watching = 0;
        show('list');
      }
      break;
    case 'page': {
      const p = { name: m.name, reason: m.reason };
      const fresh = !pages.has(m.node);
      pages.set(m.node, p);
      renderPages();
      if (fresh) {
        ring();
        notifyPage(m.node, p);
      }
      break;
    }
    case 'page-off':
      pages.delete(m.node);
      renderPages();
      break;
    case 'beep':
      beep();
      break;
    case 'tone':
      tone(m.hz);
      break;
    case 'end':
      if (m.node === watching) {
        tone(0);
        watching = 0;
        show('list');
        status(`node ${m.node}: ${m.why}`);
      }
      break;
    default:
      break;
  }
}

function openNode(node) {
  watching = node;
  haveScreen = false;
  cells.fill(0);
  cursor = { col: 1, row: 1 };
  for (let r = 0; r < ROWS; r++) dirty.add(r);
  scheduleDraw();
  show('node');
  renderPages();
  sendOpen(node);
  history.replaceState(null, '', `#node=${node}`);
}

function closeNode() {
  watching = 0;
  tone(0);
  sendOpen(0);
  show('list');
  renderPages();
  history.replaceState(null, '', location.pathname);
}

// ---- logging in

async function login(secret) {
  const r = await fetch('/login', { method: 'POST', body: secret, credentials: 'same-origin', headers: { 'Content-Type': 'text/plain' } });
  return r.status === 204;
}

async function start() {
  buildScreen();
  $('login-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    $('login-error').textContent = '';
    const secret = $('secret').value.trim();
    audioContext(); // a tap: sound may play from now on
    if (await login(secret)) {
      $('secret').value = '';
      connect();
    } else {
      $('login-error').textContent = 'That is not the secret.';
    }
  });
  $('logout').addEventListener('click', async () => {
    await fetch('/logout', { method: 'POST', credentials: 'same-origin' });
    if (ws) ws.close();
  });
  $('notify').addEventListener('click', async () => {
    await Notification.requestPermission();
    $('notify').hidden = Notification.permission !== 'default';
  });
  $('back').addEventListener('click', closeNode);
  const screen = $('screen');
  screen.addEventListener('click', focusKeys);
  const t = $('typein');
  t.addEventListener('keydown', onKeyDown);
  t.addEventListener('input', onInput);
  t.addEventListener('focus', () => screen.classList.add('focused'));
  t.addEventListener('blur', () => screen.classList.remove('focused'));
  document.addEventListener('keydown', (e) => {
    if (e.target !== t && !$('node').hidden && !e.target.closest('button, input')) {
      focusKeys();
      onKeyDown(e);
    }
  });
  for (const b of document.querySelectorAll('#keybar button[data-key]')) {
    // The keyboard stays where it is: the tap does not take the focus.
    b.addEventListener('pointerdown', (e) => e.preventDefault());
    b.addEventListener('click', () => {
      const key = pcKey({ key: b.dataset.key, shiftKey: false, ctrlKey: false }, altNext);
      setAlt(false);
      if (key) sendKeys([key]);
      focusKeys();
    });
  }
  $('alt').addEventListener('pointerdown', (e) => e.preventDefault());
  $('alt').addEventListener('click', () => {
    setAlt(!altNext);
    focusKeys();
  });
  window.addEventListener('resize', fitScreen);

  // The secret may come in the address's fragment, which the browser never
  // sends to a server; it leaves the address bar at once.
  const hash = new URLSearchParams(location.hash.slice(1));
  const token = hash.get('token');
  const wanted = Number(hash.get('node')) || 0;
  if (token) history.replaceState(null, '', location.pathname);
  if (token && !(await login(token))) {
    show('login');
    $('login-error').textContent = 'The secret in the address is not the one; it may have been replaced.';
    return;
  }
  const r = await fetch('/session', { credentials: 'same-origin' });
  if (r.status !== 204) {
    show('login');
    return;
  }
  if (wanted) watching = wanted;
  connect();
  if (wanted) {
    show('node');
    openNode(wanted);
  }
}

start();
