// The sysop's console in a browser, end to end: a door chats with a caller
// over TCP with its local screen on a console socket; vexochat-web finds
// the socket and serves the page; Debian's chromium, headless, logs in,
// lists the node, shows its screen and types as the sysop. The page's cells
// are compared with the caller's terminal cell by cell.
// Run as: node test_web_console.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { setTimeout as delay } from 'node:timers/promises';

import { CALLER, SYSOP, describeDiffs, diffScreens, textAt, titleBarDrawn } from './chat_harness.mjs';
import { until } from './host_dir.mjs';
import { CALLER_NAME, WebServer, clientFrame, findChromium, launchBrowser, pageScreen, startWebChat } from './web_harness.mjs';

const binary = fs.realpathSync(process.argv[2]);
const webTool = path.join(path.dirname(binary), 'vexochat-web');
const skip = !fs.existsSync(webTool) ? `no vexochat-web beside ${binary} (it is built only with Boost and OpenSSL)`
  : !findChromium() ? 'no chromium (apt-get install chromium)' : false;
if (skip) console.log(`# skipped: ${skip}`);


function hasOpenssl() {
  try {
    execFileSync('openssl', ['version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}
const PAGING = 'Paging the skizzo';

async function withWebChat(opts, body) {
  const rig = await startWebChat(binary, webTool, opts);
  try {
    await body(rig);
  } finally {
    await rig.stop();
  }
}

async function withBrowser(body) {
  const browser = await launchBrowser();
  try {
    await body(browser);
  } finally {
    await browser.close();
  }
}

// The page's rows 1 to 24 alike with the caller's screen, and `checks`
// holding on both.
async function alike(what, page, chat, checks = []) {
  let last = '';
  await until(what, async () => {
    const local = await pageScreen(page);
    const remote = await chat.caller.screen();
    const wrong = [];
    for (const [label, s] of [['page', local], ['caller', remote]]) {
      for (const c of checks) {
        const r = c(s);
        if (r !== true) wrong.push(`${label}: ${r}`);
      }
    }
    if (wrong.length) return (last = wrong.join('\n'));
    const diffs = diffScreens(local, remote);
    return diffs.length ? (last = `the screens differ: ${describeDiffs(diffs, local, remote)}`) : true;
  }, undefined, () => last);
}

const sockOf = (web) => web.socketPath;

function connectUnix(sock) {
  return new Promise((resolve, reject) => {
    const c = net.createConnection({ path: sock });
    c.once('connect', () => resolve(c));
    c.once('error', reject);
  });
}

const noBox = (screen) => !screen.text(10).includes('NEW SECURITY') || 'the security box is still there';

const statusBar = (screen) => (screen.text(25, 1, 2) === 'T:' && screen.text(25).includes(CALLER_NAME) ? true : `row 25 reads |${screen.text(25)}|`);

async function loggedInPage(browser, web) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.errors = errors;
  await page.goto(await web.loginUrl());
  return page;
}

async function nodeRow(page, name) {
  await until(`the node list to show ${name}`, async () => {
    const rows = await page.locator('#nodes tbody tr').allTextContents();
    return rows.some((r) => r.includes(name)) || `rows: ${JSON.stringify(rows)}`;
  });
  return page.locator('#nodes tbody tr', { hasText: name });
}

test('the browser logs in, lists the node, shows its screen as the caller sees it while both type, and ESC ends the chat', { skip }, async () => {
  await withWebChat({}, async ({ chat, web }) => {
    await withBrowser(async (browser) => {
      const page = await loggedInPage(browser, web);
      // The secret leaves the address bar at once.
      await until('the token out of the address', async () => !(await page.evaluate(() => location.href)).includes('token') || 'still there');
      const row = await nodeRow(page, CALLER_NAME);
      const cells = await row.locator('td').allTextContents();
      assert.deepEqual(cells.slice(0, 3), ['1', CALLER_NAME, 'In a door']);

      await row.click();
      await alike('the chat screen on the page and at the caller', page, chat, [titleBarDrawn()]);
      await until('the status bar on the page', async () => statusBar(await pageScreen(page)));
      assert.equal(await page.locator('#node-title').textContent(), `Node 1: ${CALLER_NAME} · In a door`);

      // Another user's socket beside it is neither listed nor reached.
      if (process.getuid() === 0) {
        const theirs = path.join(path.dirname(sockOf(web)), 'vexochat-node2.sock');
        let reached = 0;
        const server = net.createServer((c) => { reached++; c.destroy(); });
        // Bound under a name the server does not look for and renamed once
        // it is the other user's: a scan between bind and chown would
        // rightly take it for one of ours.
        const bound = path.join(path.dirname(theirs), 'being-made.tmp');
        await new Promise((resolve) => server.listen(bound, resolve));
        fs.chownSync(bound, 65534, 65534);
        fs.renameSync(bound, theirs);
        try {
          await until('the other user\'s socket noticed', () => /vexochat-node2\.sock is another user's socket; it is left alone/.test(web.stderr) || 'not yet');
          assert.equal(reached, 0);
          assert.equal(await page.locator('#nodes tbody tr').count(), 1);
        } finally {
          server.close();
          fs.rmSync(theirs, { force: true });
        }
      }

      // A console attached beside the browser is counted too.
      const console1 = await connectUnix(sockOf(web));
      await until('the console counted in the list', async () => {
        const text = (await page.locator('#nodes tbody tr').first().locator('td').nth(3).textContent()) ?? '';
        return (text.includes('web ×1') && text.includes('console ×1')) || `sysop column: ${text}`;
      });
      console1.destroy();

      // The sysop's hot keys: F2 the status bar's second page, PgUp two
      // minutes more, ALT-S (on the key bar's ALT) the security box, ESC
      // out of it.
      const left = async () => /Left:(\d+)/.exec((await pageScreen(page)).text(25))?.[1];
      await page.locator('#keybar button', { hasText: /^F2$/ }).click();
      await until('the status bar on its second page', async () => (await left()) !== undefined || (await pageScreen(page)).text(25));
      const before = Number(await left());
      await page.keyboard.press('PageUp');
      // (A minute of the caller's may run out meanwhile.)
      await until('two minutes more', async () => [before + 1, before + 2].includes(Number(await left())) || `Left:${await left()}`);
      await page.locator('#alt').click();
      await page.keyboard.type('s');
      await until('the security box', async () => (await pageScreen(page)).text(10).includes('NEW SECURITY') || (await pageScreen(page)).text(10));
      await page.keyboard.press('Escape');
      await alike('the chat again after the box', page, chat, [noBox]);
      await page.keyboard.press('Alt+s');
      await until('the security box from ALT-S', async () => (await pageScreen(page)).text(10).includes('NEW SECURITY') || (await pageScreen(page)).text(10));
      await page.keyboard.press('Escape');
      await alike('the chat once more', page, chat, [noBox]);
      await page.keyboard.press('F1');

      await page.keyboard.type('hello from the web');
      await alike('the sysop typing in the page', page, chat, [textAt(SYSOP.top, SYSOP.left, 'hello from the web', { fg: SYSOP.colour })]);
      chat.caller.send('hi there, web');
      await alike('the caller typing', page, chat, [textAt(CALLER.top, CALLER.left, 'hi there, web', { fg: CALLER.colour })]);
      // Both at once, the cursor drawn where the door keeps it.
      const both = page.keyboard.type(' and more', { delay: 15 });
      chat.caller.send(' and back');
      await both;
      await alike('both sides typing at once', page, chat, [
        textAt(SYSOP.top, SYSOP.left, 'hello from the web and more', { fg: SYSOP.colour }),
        textAt(CALLER.top, CALLER.left, 'hi there, web and back', { fg: CALLER.colour }),
      ]);
      const shown = await pageScreen(page);
      assert.ok(shown.cursor, 'the page draws a cursor');

      // A phone's width, upright and on its side: the whole screen fits,
      // nothing scrolls sideways, and the key bar stays in reach.
      for (const [width, height] of [[390, 844], [844, 390]]) {
        await page.setViewportSize({ width, height });
        await until(`the screen fitted to ${width} pixels`, async () => {
          const m = await page.evaluate(() => ({
            screen: document.getElementById('screen').getBoundingClientRect().width,
            page: document.documentElement.scrollWidth,
            bar: document.getElementById('keybar').getBoundingClientRect().right,
          }));
          return (m.screen <= width && m.screen >= width * 0.8 && m.page <= width && m.bar <= width) || JSON.stringify(m);
        });
      }

      if (process.env.VEXO_WEB_SCREENSHOT) {
        await page.setViewportSize({ width: 1000, height: 760 });
        await page.screenshot({ path: process.env.VEXO_WEB_SCREENSHOT });
      }

      // ESC from the key bar ends the chat; the page says so.
      await page.locator('#keybar button', { hasText: 'ESC' }).click();
      assert.equal(await chat.waitExit(), 0);
      await until('the page back at the list', async () => (await page.locator('#list').isVisible()) || 'not yet');
      await until('the node gone from the list', async () => (await page.locator('#nodes tbody tr').count()) === 0 || 'still listed');
      assert.deepEqual(page.errors, []);
    });
  });
});

test('refused: no secret, a wrong secret (slowly, and logged), a WebSocket without a session or from another origin', { skip }, async () => {
  await withWebChat({}, async ({ web }) => {
    // The page itself, with its headers.
    const index = await web.request('GET', '/');
    assert.equal(index.status, 200);
    const csp = index.headers['content-security-policy'];
    assert.match(csp, /frame-ancestors 'none'/);
    assert.match(csp, /script-src 'self'/);
    assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval/);
    assert.doesNotMatch(index.body, /<script>|\son[a-z]+=/i, 'no inline script in the page');

    // No secret: no session.
    assert.equal((await web.request('GET', '/session')).status, 401);
    // A wrong secret: refused, late, logged.
    const wrong = await web.request('POST', '/login', { body: 'not-the-secret' });
    assert.equal(wrong.status, 403);
    assert.ok(wrong.ms >= 900, `the wrong secret was answered in ${wrong.ms} ms`);
    await until('the wrong secret in the log', () => /a wrong secret from 127\.0\.0\.1/.test(web.stderr) || web.stderr);
    // The right one: a cookie for this site's scripts-free use only.
    const right = await web.request('POST', '/login', { body: web.token() });
    assert.equal(right.status, 204);
    const setCookie = right.headers['set-cookie'][0];
    assert.match(setCookie, /HttpOnly/);
    assert.match(setCookie, /SameSite=Strict/);
    assert.doesNotMatch(setCookie, /Secure/, 'no Secure cookie over plain HTTP');
    const cookie = setCookie.split(';')[0];
    assert.equal((await web.request('GET', '/session', { headers: { Cookie: cookie } })).status, 204);
    // A login posted from another site's page.
    assert.equal((await web.request('POST', '/login', { body: web.token(), headers: { Origin: 'http://evil.example' } })).status, 403);

    // The WebSocket: no session, a made-up session, another origin; then
    // the same with all in order, which is let in.
    const own = { Origin: web.origin };
    const cases = [
      ['no session', own, 401],
      ['a made-up session', { ...own, Cookie: 'vexochat_session=0123456789abcdef' }, 401],
      ['another origin', { Origin: 'http://127.0.0.1:1', Cookie: cookie }, 403],
      ['no origin', { Cookie: cookie }, 403],
      ['a session from its own page', { ...own, Cookie: cookie }, 101],
    ];
    for (const [what, headers, status] of cases) {
      const r = await web.upgrade(headers);
      r.sock.destroy();
      assert.equal(r.status, status, `${what}: ${r.head}`);
    }
    assert.match(web.stderr, /a WebSocket from another origin \(http:\/\/127\.0\.0\.1:1\) refused/);

    // In the browser: the login form, and a wrong secret typed into it.
    await withBrowser(async (browser) => {
      const page = await browser.newPage();
      await page.goto(`${web.origin}/`);
      await until('the login form', async () => (await page.locator('#login').isVisible()) || 'not shown');
      await page.fill('#secret', 'guess');
      await page.click('#login button[type=submit]');
      await until('the wrong secret refused', async () => ((await page.locator('#login-error').textContent()) ?? '').includes('not the secret') || 'no word yet');
      assert.equal(await page.locator('#list').isVisible(), false);
      await page.fill('#secret', web.token());
      await page.click('#login button[type=submit]');
      await nodeRow(page, CALLER_NAME);
    });

    // The token file is its owner's alone; one that others may read is refused.
    assert.equal(fs.statSync(web.tokenFile).mode & 0o777, 0o600);
    // A new token: the old one and its sessions stop working at once.
    const oldToken = web.token();
    const renewed = execFileSync(webTool, ['--new-token', '--token-file', web.tokenFile], { encoding: 'utf8' });
    assert.match(renewed, /#token=[0-9a-f]{48}/);
    assert.notEqual(web.token(), oldToken);
    assert.equal((await web.request('GET', '/session', { headers: { Cookie: cookie } })).status, 401);
    assert.equal((await web.request('POST', '/login', { body: oldToken })).status, 403);
    assert.equal((await web.request('POST', '/login', { body: web.token() })).status, 204);
    const shared = path.join(web.dir, 'shared-token');
    fs.writeFileSync(shared, `${oldToken}\n`, { mode: 0o644 });
    fs.chmodSync(shared, 0o644);
    const loose = await WebServer.start(webTool, { dir: web.dir, args: ['--token-file', shared] }).catch((e) => e);
    assert.match(String(loose), /may be read by others/);

    // Listening beyond loopback without TLS needs its option.
    const open = await WebServer.start(webTool, { dir: web.dir, args: ['--listen', '0.0.0.0:0'] }).catch((e) => e);
    assert.match(String(open), /without TLS.*--allow-plain-http/s);
  });
});

test('a page rings on every open page, and Enter in the node answers it', { skip }, async () => {
  await withWebChat({ args: ['/B38400', '/P1', '/N1', '/R'] }, async ({ chat, web }) => {
    await withBrowser(async (browser) => {
      const context = await browser.newContext();
      await context.grantPermissions(['notifications'], { origin: web.origin });
      // Counts what the page does to ring: its notifications and tones.
      await context.addInitScript(() => {
        window.__rung = { notes: [], tones: 0 };
        const Real = window.Notification;
        window.Notification = class extends Real {
          constructor(title, opts) {
            super(title, opts);
            window.__rung.notes.push({ title, body: opts?.body });
          }
        };
        Object.defineProperty(window.Notification, 'permission', { get: () => Real.permission });
        const start = OscillatorNode.prototype.start;
        OscillatorNode.prototype.start = function (...a) {
          window.__rung.tones++;
          return start.apply(this, a);
        };
      });
      const url = await web.loginUrl();
      const pages = [];
      for (let i = 0; i < 2; i++) {
        const p = await context.newPage();
        await p.goto(i === 0 ? url : `${web.origin}/`);
        await nodeRow(p, CALLER_NAME);
        pages.push(p);
      }
      await until('the reason prompt at the caller', async () => ((await chat.caller.screen()).text(14, 26, 28) === 'Type Here yar reason man ;-)' ? true : 'no prompt'));
      chat.caller.send('the upload broke\r');
      for (const p of pages) {
        await until('the page on every open page', async () => {
          const text = (await p.locator('#pages .page').allTextContents()).join('|');
          return (text.includes(CALLER_NAME) && text.includes('node 1') && text.includes('the upload broke')) || `pages: ${text}`;
        });
        const rung = await p.evaluate(() => window.__rung);
        assert.ok(rung.tones > 0, 'the page plays a sound');
        assert.deepEqual(rung.notes, [{ title: `Page from ${CALLER_NAME} on node 1`, body: 'the upload broke' }]);
      }
      // One tap opens the node; Enter answers as on the console.
      await pages[1].locator('#pages .page button').click();
      await until('the paging screen in the page', async () => (await pageScreen(pages[1])).text(16).includes('the upload broke') || 'not yet');
      await pages[1].keyboard.press('Enter');
      await alike('the chat after the answer', pages[1], chat, [titleBarDrawn()]);
      assert.ok(!(await chat.caller.screen()).text(20).includes(PAGING));
      for (const p of pages) {
        await until('the page gone from every page', async () => (await p.locator('#pages .page').count()) === 0 || 'still shown');
      }
      await context.close();
    });
  });
});

test('fifty browser connections, a browser that never reads, and a web server stopped or killed mid-chat', { skip }, async () => {
  await withWebChat({}, async ({ chat, web }) => {
    await withBrowser(async (browser) => {
      const page = await loggedInPage(browser, web);
      await (await nodeRow(page, CALLER_NAME)).click();
      await alike('the chat screen', page, chat, [titleBarDrawn()]);

      // Fifty more WebSockets from the browser, all looking at the node.
      const opened = await page.evaluate((n) => Promise.all(Array.from({ length: n }, () => new Promise((resolve) => {
        const ws = new WebSocket(`ws://${location.host}/ws`);
        ws.binaryType = 'arraybuffer';
        ws.screens = 0;
        (window.__many ??= []).push(ws);
        ws.onopen = () => ws.send(new Uint8Array([0x4f, 1, 0]));
        ws.onmessage = (e) => {
          if (typeof e.data !== 'string') {
            ws.screens++;
            resolve(true);
          }
        };
        ws.onclose = () => resolve(false);
      }))), 50);
      assert.equal(opened.filter(Boolean).length, 50, 'each of the fifty got the screen');
      const seen = await page.evaluate(() => window.__many.map((ws) => ws.screens));
      chat.caller.send('fifty watch');
      await alike('the caller typing under fifty browsers', page, chat, [textAt(CALLER.top, CALLER.left, 'fifty watch', { fg: CALLER.colour })]);
      await until('each of the fifty sent the change', async () => {
        const now = await page.evaluate(() => window.__many.map((ws) => ws.screens));
        const behind = now.filter((v, i) => v <= seen[i]).length;
        return behind === 0 || `${behind} have not had it`;
      });
      await page.evaluate(() => window.__many.forEach((ws) => ws.close()));

      // A browser that asks for the screen over and over and never reads:
      // let go, and the chat goes on for the page and the caller.
      const cookie = await web.cookie();
      const sleeper = await web.upgrade({ Origin: web.origin, Cookie: cookie });
      assert.equal(sleeper.status, 101);
      sleeper.sock.on('error', () => {});
      const ask = clientFrame([0x4f, 1, 0]);
      const asks = Buffer.concat(Array.from({ length: 256 }, () => ask));
      await until('the browser that never reads let go', async () => {
        if (!sleeper.sock.destroyed && sleeper.sock.writable) sleeper.sock.write(asks);
        await delay(20);
        return /is let go: it does not read/.test(web.stderr) || 'not yet';
      });
      sleeper.sock.destroy();
      chat.caller.send(' still');
      await alike('the chat after the sleeper', page, chat, [textAt(CALLER.top, CALLER.left, 'fifty watch still', { fg: CALLER.colour })]);

      // The server stopped: the caller's typing is echoed all the same; and
      // once it goes on, the page catches up.
      web.proc.kill('SIGSTOP');
      try {
        chat.caller.send(' while it sleeps');
        await until('the echo at the caller with the server stopped', async () => (await chat.caller.screen()).text(CALLER.top).includes('while it sleeps') || 'not yet');
      } finally {
        web.proc.kill('SIGCONT');
      }
      await alike('the page after the server went on', page, chat, [textAt(CALLER.top, CALLER.left, 'fifty watch still while it sleeps', { fg: CALLER.colour })]);

      // The server killed: the door goes on with the caller, and ends well.
      web.proc.kill('SIGKILL');
      await until('the server gone', () => web.exit !== null || 'not yet');
      chat.caller.send(' and alone');
      await until('the echo at the caller without a server', async () => (await chat.caller.screen()).text(CALLER.top).includes('and alone') || 'not yet');
      assert.equal(chat.exitCode(), null, 'the door runs on');
      chat.caller.send('\x1b');
      assert.equal(await chat.waitExit(), 0);
    });
  });
});

test('a door with all its consoles attached lists once one of them leaves', { skip }, async () => {
  await withWebChat({}, async ({ web }) => {
    const consoles = [];
    try {
      // The door takes sixteen; each gets its screen.
      for (let i = 0; i < 16; i++) {
        const c = await connectUnix(sockOf(web));
        c.on('error', () => {});
        c.write(Buffer.from([1]));
        c.got = 0;
        c.on('data', (d) => { c.got += d.length; });
        consoles.push(c);
      }
      await until('the sixteen consoles given their screen', () => consoles.every((c) => c.got > 4000) || 'not yet');
      await withBrowser(async (browser) => {
        const page = await loggedInPage(browser, web);
        await until('the door letting the server go', () => /node 1 let this console go at once/.test(web.stderr) || web.stderr);
        assert.equal(await page.locator('#nodes tbody tr').count(), 0);
        consoles.pop().destroy();
        await nodeRow(page, CALLER_NAME);
        assert.equal(web.stderr.match(/let this console go at once/g).length, 1, web.stderr);
      });
    } finally {
      for (const c of consoles) c.destroy();
    }
  });
});

test('over TLS with the sysop\'s certificate: a Secure cookie, and the page over wss', { skip: skip || (!hasOpenssl() && 'no openssl to make a certificate') }, async () => {
  const certDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-web-tls-'));
  try {
    const cert = path.join(certDir, 'cert.pem');
    const key = path.join(certDir, 'key.pem');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1'], { stdio: 'ignore' });
    await withWebChat({ webArgs: ['--tls-cert', cert, '--tls-key', key] }, async ({ chat, web }) => {
      assert.equal(web.scheme, 'https');
      const right = await web.request('POST', '/login', { body: web.token() });
      assert.equal(right.status, 204);
      assert.match(right.headers['set-cookie'][0], /; Secure/);
      await withBrowser(async (browser) => {
        const context = await browser.newContext({ ignoreHTTPSErrors: true });
        const page = await context.newPage();
        await page.goto(await web.loginUrl());
        await (await nodeRow(page, CALLER_NAME)).click();
        await alike('the chat screen over TLS', page, chat, [titleBarDrawn()]);
        await page.keyboard.type('secure');
        await alike('the sysop typing over TLS', page, chat, [textAt(SYSOP.top, SYSOP.left, 'secure', { fg: SYSOP.colour })]);
        await context.close();
      });
    });
  } finally {
    fs.rmSync(certDir, { recursive: true, force: true });
  }
});
