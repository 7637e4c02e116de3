// The web console's cost, side by side in one run: a key typed in the page
// until its echo reaches the caller, against the same key sent straight to
// the door's console socket (the floor: the door and the caller's link
// alone); and the bytes the WebSocket carries per typed key and per idle
// second. Keys are typed one at a time, each after the last one's echo.
// Run as: node bench/bench_web.mjs <path to vexochat> (beside it vexochat-web)
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';

import { until } from '../tests/e2e/host_dir.mjs';
import { CALLER_NAME, findChromium, launchBrowser, startWebChat } from '../tests/e2e/web_harness.mjs';

const KEYS = 200;
const IDLE_SECONDS = 10;
// Letters that no control sequence of the door ends with, so that the first
// one to arrive after a key is its echo.
const LETTERS = 'xyzqwertiopabcdgv';

const binary = fs.realpathSync(process.argv[2]);
const webTool = path.join(path.dirname(binary), 'vexochat-web');
if (!fs.existsSync(webTool) || !findChromium()) {
  console.log(`skipped: ${!fs.existsSync(webTool) ? 'no vexochat-web (Boost, OpenSSL)' : 'no chromium'}`);
  process.exit(0);
}

const now = () => performance.timeOrigin + performance.now();

// The moment the caller's bytes first hold the letter after `since`.
function echoWatcher(sock) {
  let waiting = null;
  sock.on('data', (b) => {
    if (!waiting) return;
    const text = b.toString('latin1').replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '');
    if (text.includes(waiting.letter)) {
      const w = waiting;
      waiting = null;
      w.resolve(now());
    }
  });
  return (letter) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no echo of ${letter} within 30 s`)), 30000);
    waiting = { letter, resolve: (t) => { clearTimeout(timer); resolve(t); } };
  });
}

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const rig = await startWebChat(binary, webTool, {});
const browser = await launchBrowser();
try {
  const { chat, web } = rig;
  const echo = echoWatcher(chat.caller.sock);
  const page = await browser.newPage();
  let received = 0;
  let sent = 0;
  page.on('websocket', (ws) => {
    ws.on('framereceived', (f) => { received += typeof f.payload === 'string' ? Buffer.byteLength(f.payload) : f.payload.length; });
    ws.on('framesent', (f) => { sent += typeof f.payload === 'string' ? Buffer.byteLength(f.payload) : f.payload.length; });
  });
  await page.goto(await web.loginUrl());
  await until('the node in the list', async () => (await page.locator('#nodes tbody tr', { hasText: CALLER_NAME }).count()) > 0 || 'not yet');
  await page.locator('#nodes tbody tr', { hasText: CALLER_NAME }).click();
  await until('the node on the page', async () => (await page.locator('#screen .row span').count()) > 0 || 'not yet');
  await delay(1000);
  // The moment each key reaches the page's key handler, on the same clock.
  await page.evaluate(() => {
    window.__keyAt = [];
    document.getElementById('typein').addEventListener('keydown', () => window.__keyAt.push(performance.timeOrigin + performance.now()), true);
  });

  // The page's clock against this one: the browser's reading of the time,
  // taken between two of ours, from the tightest of many tries.
  let offset = 0;
  let best = Infinity;
  for (let i = 0; i < 50; i++) {
    const before = now();
    const theirs = await page.evaluate(() => performance.timeOrigin + performance.now());
    const after = now();
    if (after - before < best) {
      best = after - before;
      offset = theirs - (before + after) / 2;
    }
  }

  // The keys in turns: one as a console's message on the door's socket
  // (the floor), the next typed in the page.
  const console1 = await new Promise((resolve, reject) => {
    const c = net.createConnection({ path: web.socketPath });
    c.once('connect', () => resolve(c));
    c.once('error', reject);
  });
  console1.write(Buffer.from([1]));
  console1.resume();
  const floor = [];
  const viaWeb = [];
  received = 0;
  sent = 0;
  for (let i = 0; i < 2 * KEYS; i++) {
    const letter = LETTERS[i % LETTERS.length];
    const got = echo(letter);
    if (i % 2 === 0) {
      const t0 = now();
      console1.write(Buffer.from([0x4b, letter.charCodeAt(0), 0]));
      floor.push((await got) - t0);
    } else {
      await page.keyboard.press(letter);
      const at = await got;
      const keyAt = await page.evaluate(() => window.__keyAt[window.__keyAt.length - 1]);
      viaWeb.push(at - (keyAt - offset));
    }
    if (i % 40 === 39) {
      // A new line now and then, so that the window does not scroll with every key.
      const cleared = echo('\r');
      console1.write(Buffer.from([0x4b, 13, 0]));
      await cleared.catch(() => {});
    }
  }
  console1.destroy();
  const typedKeys = 2 * KEYS + Math.floor((2 * KEYS) / 40);
  const perKeyIn = received / typedKeys;
  const perKeyOut = sent / KEYS;

  // Idle: one second at a time, so that the title bar's jokes, which come
  // now and then, show apart from the status bar's idle counter.
  await delay(500);
  const seconds = [];
  for (let i = 0; i < IDLE_SECONDS; i++) {
    received = 0;
    await delay(1000);
    seconds.push(received);
  }
  const idleMean = seconds.reduce((a, b) => a + b, 0) / seconds.length;
  const idle = [...seconds].sort((a, b) => a - b)[Math.floor(seconds.length / 2)];

  floor.sort((a, b) => a - b);
  viaWeb.sort((a, b) => a - b);
  const ms = (v) => `${v.toFixed(2)} ms`;
  const rows = [
    ['echo at the caller, key on the console socket (floor), median', ms(quantile(floor, 0.5)), '-', '-'],
    ['echo at the caller, key on the console socket (floor), p99', ms(quantile(floor, 0.99)), '-', '-'],
    ['echo at the caller, key typed in the page, median', ms(quantile(viaWeb, 0.5)), '-', '-'],
    ['echo at the caller, key typed in the page, p99', ms(quantile(viaWeb, 0.99)), '-', '-'],
  ];
  const overMedian = quantile(viaWeb, 0.5) - quantile(floor, 0.5);
  const overP99 = quantile(viaWeb, 0.99) - quantile(floor, 0.99);
  rows.push(['the page over the floor, median', ms(overMedian), '<= 10 ms', overMedian <= 10 ? 'ok' : 'OVER']);
  rows.push(['the page over the floor, p99', ms(overP99), '<= 30 ms', overP99 <= 30 ? 'ok' : 'OVER']);
  rows.push(['WebSocket bytes to the page per typed key', perKeyIn.toFixed(1), '<= 64', perKeyIn <= 64 ? 'ok' : 'OVER']);
  rows.push(['WebSocket bytes from the page per key typed there', perKeyOut.toFixed(1), '<= 8', perKeyOut <= 8 ? 'ok' : 'OVER']);
  rows.push(['WebSocket bytes to the page per idle second, median second', idle.toFixed(1), '<= 100', idle <= 100 ? 'ok' : 'OVER']);
  rows.push(['WebSocket bytes to the page per idle second, mean with the jokes', idleMean.toFixed(1), '-', '-']);
  const w = [0, 1, 2].map((i) => Math.max(...rows.map((r) => r[i].length), ['measure', 'value', 'target'][i].length));
  const line = (r) => console.log(`${r[0].padEnd(w[0])}  ${r[1].padEnd(w[1])}  ${r[2].padEnd(w[2])}  ${r[3]}`);
  line(['measure', 'value', 'target', 'verdict']);
  line(['-'.repeat(w[0]), '-'.repeat(w[1]), '-'.repeat(w[2]), '-------']);
  for (const r of rows) line(r);
  console.log(`(${KEYS} keys each way; the page's clock read within ${(best / 2).toFixed(2)} ms of this one's; payload bytes without the WebSocket's own 2 to 8 bytes a frame; idle over ${IDLE_SECONDS} s)`);
  const judged = rows.filter((r) => r[3] !== '-');
  console.log(`\nbench_web: ${judged.filter((r) => r[3] === 'ok').length} of ${judged.length} targets met`);
} finally {
  await browser.close();
  await rig.stop();
}
