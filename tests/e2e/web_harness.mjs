// The web console from the outside: vexochat-web started on a free port of
// 127.0.0.1 with a token file of its own, Debian's chromium driven headless
// by playwright-core, and the page's screen read back as the cells the
// other harnesses compare.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { Screen, glyphToByte, DEFAULT_DEADLINE_MS, startChat } from './chat_harness.mjs';
import { until } from './host_dir.mjs';

// The system's chromium, or null: the tests that need it skip without it.
export function findChromium() {
  for (const p of [process.env.VEXO_CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (p && fs.existsSync(p)) return p;
  }
  return null;
}

export async function launchBrowser() {
  const { chromium } = await import('playwright-core');
  const args = ['--autoplay-policy=no-user-gesture-required'];
  // The browser's sandbox does not run as root; elsewhere it stays on.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}

export const CALLER_NAME = 'Jan Jansen';

// The door's host files with a caller's name, the status bar on its first
// page, and the caller on node 1 in USERON.BBS for the list of nodes.
export function prepareHost(work) {
  const exitinfo = fs.readFileSync(path.join(work, 'EXITINFO.BBS'));
  exitinfo.writeUInt8(CALLER_NAME.length, 241);
  exitinfo.write(CALLER_NAME, 242, 'latin1');
  exitinfo.writeUInt8(1, 2263);
  fs.writeFileSync(path.join(work, 'EXITINFO.BBS'), exitinfo);
  const record = Buffer.alloc(214);
  record.writeUInt8(CALLER_NAME.length, 0);
  record.write(CALLER_NAME, 1, 'latin1');
  record.writeUInt8(3, 101); // in a door
  fs.writeFileSync(path.join(work, 'USERON.BBS'), record);
}

// A chat whose local screen is a console socket, and a web server that
// finds it there; stop() ends both and removes their files.
export async function startWebChat(binary, webTool, { args, webArgs = [] } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-web-'));
  const run = path.join(dir, 'run');
  fs.mkdirSync(run, { mode: 0o700 });
  const pattern = path.join(run, 'vexochat-node%N.sock');
  let work;
  const chat = await startChat(binary, {
    link: 'tcp',
    args,
    prepare: (w) => { work = w; prepareHost(w); },
    env: { VEXOCHAT_CONSOLE: `unix:${pattern}` },
  });
  let web;
  const stop = async () => {
    if (web) await web.stop();
    await chat.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    await until('the console socket', () => fs.existsSync(pattern.replace('%N', '1')) || 'none yet');
    web = await WebServer.start(webTool, { dir, args: webArgs, env: { VEXOCHAT_CONSOLE: `unix:${pattern}`, RA: work } });
  } catch (e) {
    await stop();
    throw e;
  }
  web.socketPath = pattern.replace('%N', '1');
  return { chat, web, work, stop };
}

// One vexochat-web process.
export class WebServer {
  static async start(tool, { dir, env = {}, args = [] } = {}) {
    const s = new WebServer();
    s.dir = dir;
    s.config = path.join(dir, 'config');
    s.stdout = '';
    s.stderr = '';
    s.exit = null;
    s.proc = spawn(tool, ['--listen', '127.0.0.1:0', ...args], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, XDG_CONFIG_HOME: s.config, ...env },
    });
    s.proc.stdout.on('data', (d) => { s.stdout += d; });
    s.proc.stderr.on('data', (d) => { s.stderr += d; });
    s.proc.on('exit', (code, signal) => { s.exit = { code, signal }; });
    await until('vexochat-web to listen', () => {
      if (s.exit) return true;
      const m = s.stderr.match(/listening on (https?):\/\/127\.0\.0\.1:(\d+)\//);
      if (!m) return 'not yet';
      s.scheme = m[1];
      s.port = Number(m[2]);
      return true;
    });
    if (s.exit) throw new Error(`vexochat-web ended with ${JSON.stringify(s.exit)}: ${s.stderr}`);
    s.origin = `${s.scheme}://127.0.0.1:${s.port}`;
    s.tokenFile = path.join(s.config, 'vexochat', 'web-token');
    return s;
  }

  token() {
    return fs.readFileSync(this.tokenFile, 'utf8').trim();
  }

  // The address shown once, with the secret in its fragment.
  async loginUrl() {
    await until('the login address on standard output', () => /#token=/.test(this.stdout) || `stdout: ${this.stdout}`);
    return this.stdout.match(/(https?:\/\/\S+#token=\S+)/)[1];
  }

  // One HTTP request; resolves to {status, headers, body, ms}.
  request(method, target, { body, headers = {} } = {}) {
    const lib = this.scheme === 'https' ? https : http;
    const started = Date.now();
    return new Promise((resolve, reject) => {
      const req = lib.request({ host: '127.0.0.1', port: this.port, method, path: target, headers, rejectUnauthorized: false }, (res) => {
        let data = '';
        res.on('data', (d) => { data += d; });
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data, ms: Date.now() - started }));
      });
      req.on('error', reject);
      req.setTimeout(DEFAULT_DEADLINE_MS, () => req.destroy(new Error(`${method} ${target}: no answer`)));
      if (body !== undefined) req.write(body);
      req.end();
    });
  }

  // A session cookie, as "name=value".
  async cookie() {
    const r = await this.request('POST', '/login', { body: this.token() });
    if (r.status !== 204) throw new Error(`login: ${r.status} ${r.body}`);
    return r.headers['set-cookie'][0].split(';')[0];
  }

  // A WebSocket upgrade by hand on a plain socket: the status line of the
  // answer, and the socket (still open when the upgrade was accepted).
  upgrade(headers) {
    return new Promise((resolve, reject) => {
      const sock = net.createConnection({ host: '127.0.0.1', port: this.port });
      let got = Buffer.alloc(0);
      sock.on('error', reject);
      sock.once('connect', () => {
        const lines = ['GET /ws HTTP/1.1', `Host: 127.0.0.1:${this.port}`, 'Upgrade: websocket', 'Connection: Upgrade',
          'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Version: 13'];
        for (const [k, v] of Object.entries(headers)) lines.push(`${k}: ${v}`);
        sock.write(`${lines.join('\r\n')}\r\n\r\n`);
      });
      const onData = (d) => {
        got = Buffer.concat([got, d]);
        const end = got.indexOf('\r\n\r\n');
        if (end < 0) return;
        sock.off('data', onData);
        sock.pause();
        resolve({ status: Number(got.toString('latin1').split(' ')[1]), head: got.subarray(0, end).toString('latin1'), rest: got.subarray(end + 4), sock });
      };
      sock.on('data', onData);
      sock.setTimeout(DEFAULT_DEADLINE_MS, () => sock.destroy(new Error('no answer to the upgrade')));
    });
  }

  async stop() {
    if (this.exit === null) {
      this.proc.kill('SIGTERM');
      await until('vexochat-web to stop', () => this.exit !== null || 'still running');
    }
  }
}

// A WebSocket frame from a client (masked), as a browser sends it.
export function clientFrame(payload, opcode = 2) {
  const mask = Buffer.from([0x12, 0x34, 0x56, 0x78]);
  const len = payload.length;
  const head = len < 126 ? Buffer.from([0x80 | opcode, 0x80 | len]) : Buffer.from([0x80 | opcode, 0x80 | 126, len >> 8, len & 255]);
  const body = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]));
  return Buffer.concat([head, mask, body]);
}

// The page's screen: each row's spans, their glyphs and colour classes, as
// cells of the harness (a byte, a PC foreground, a PC background with the
// blink bit as 8), and where the cursor's cell is.
export async function pageScreen(page) {
  const { rows, cursor } = await page.evaluate(() => {
    const out = [];
    let cur = null;
    const screen = document.getElementById('screen');
    [...screen.children].forEach((row, r) => {
      const cells = [];
      for (const span of row.children) {
        const cls = span.className;
        const fg = Number(/\bf(\d+)\b/.exec(cls)[1]);
        const bg = Number(/\bb(\d+)\b/.exec(cls)[1]) + (/\bbl\b/.test(cls) ? 8 : 0);
        for (const g of span.textContent) {
          if (/\bcur\b/.test(cls)) cur = { row: r + 1, col: cells.length + 1 };
          cells.push({ g, fg, bg });
        }
      }
      out.push(cells);
    });
    return { rows: out, cursor: cur };
  });
  const cells = rows.map((r) => {
    const row = r.map((c) => ({ b: glyphToByte(c.g), g: c.g, fg: c.fg, bg: c.bg }));
    while (row.length < 80) row.push({ b: 32, g: ' ', fg: 7, bg: 0 });
    return row;
  });
  while (cells.length < 25) cells.push(Array.from({ length: 80 }, () => ({ b: 32, g: ' ', fg: 7, bg: 0 })));
  return new Screen(cells, cursor ?? undefined);
}
