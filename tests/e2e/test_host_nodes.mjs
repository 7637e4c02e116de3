// Two doors on two nodes of one host system at once, as separate processes:
// each in its own directory with its own caller's record, both sharing the
// host's directory (CONFIG.RA, LIMITS.RA, USERON.BBS, the event log and the
// node activity files). Their log lines all arrive whole, none lost; each
// node writes and removes only its own activity file; each shows who is on
// the other node from USERON.BBS and the other's activity file, also while
// another process holds USERON.BBS open.
//
// "Held open" here: Linux has no mandatory locks, so the strongest hold a
// host can have on the file is an open descriptor for reading and writing
// plus an exclusive advisory lock (flock); neither keeps a reader out, and
// the door, which takes no lock, must read the file at once.
// Run as: node test_host_nodes.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { HostSystem, chatUp, minutesBetween, onlyFieldsMoved, parseLog, rowText, rowsRead, startDoor, until } from './host_dir.mjs';

const binary = process.argv[2];

// The door asks the caller's terminal its character set before the first
// screen; this caller does not answer.
const CHARSET = "QOR-DOOR :  caller's terminal: code page 437 (no answer)";
const STARTED = [CHARSET, 'VexoChat Started!', 'VexoChat: Sysop Initiated Chat', 'Chat Started!'];
const DOWN = 'VexoChat Down ;-(';
const INACTIVITY = 'QOR-DOOR :  user inactivety whatchdoc';
const HANG_UP = 'QOR-DOOR :  hanging up now';
const LOST = 'QOR-DOOR, USER LOST CARRIER!';

// Lines the host and a third node wrote before the doors started.
const HOST_LINES = [
  '> 22-Dec 09:59:58 RA03 Marta Kowalski logged in\r\n',
  '> 22-Dec 09:59:59 RA03 Marta Kowalski reading messages\r\n',
];

const WHO = '@USERON1NAME@|@USERON2NAME@|@USERON3NAME@|@USERON1DOING@|@USERON2DOING@';

function twoNodes(binary, config = {}) {
  const h = HostSystem.create(binary, {
    nodes: [1, 2],
    nodeExitinfo: { 2: { UserName: 'Piet Pietersen', Handle: 'Piet', Location: 'Leiden', TimeLeft: 40, TimeUsed: 50 } },
    config: { InactivityTimeout: 300, ...config },
  });
  h.tool.build('useron', [
    { Name: 'Jan Jansen', Line: 1, Baud: 38400, City: 'Utrecht', Status: 3 },
    { Name: 'Piet Pietersen', Line: 2, Baud: 38400, City: 'Leiden', Status: 3 },
    {},
  ], path.join(h.ra, 'USERON.BBS'));
  fs.writeFileSync(h.log, HOST_LINES.join(''), 'latin1');
  for (const n of [1, 2]) fs.writeFileSync(path.join(h.nodeDir(n), 'VC-CHAT.ANS'), `\x1b[2J\x1b[H[${WHO}]\r\n`);
  return h;
}

// Both doors at once; `body` gets them, and every one is ended afterwards.
async function withNodes(h, opts, body) {
  const runs = [];
  try {
    const started = await Promise.allSettled([1, 2].map((n) => startDoor({
      binary, cwd: h.nodeDir(n), ra: h.ra, args: ['/B38400', '/P1', `/N${n}`], ...opts,
    })));
    for (const s of started) if (s.status === 'fulfilled') runs.push(s.value);
    for (const s of started) if (s.status === 'rejected') throw s.reason;
    await body(runs);
  } finally {
    const results = await Promise.all(runs.map((r) => r.stop()));
    for (const r of results) if (r !== true) throw new Error(r);
  }
}

// The doors' lines, by node, after the host's lines, which stay as they were.
function doorLines(h) {
  const text = h.logText();
  assert.ok(text.startsWith(HOST_LINES.join('')), `the host's lines at the log's start were changed:\n${text}`);
  const byNode = {};
  for (const l of parseLog(text.slice(HOST_LINES.join('').length))) (byNode[l.node] ??= []).push(l.text);
  return byNode;
}

test("two chats at once: who's on from USERON.BBS held open by the host, both log, each removes only its own activity file", { timeout: 90000 }, async () => {
  const h = twoNodes(binary);
  const useron = path.join(h.ra, 'USERON.BBS');
  // Node 2's activity file as an earlier screen of node 2 left it.
  fs.writeFileSync(h.activityFile(2), 'IN THE FILE AREAS\r\n');
  const holdFd = fs.openSync(useron, 'r+');
  // --no-fork: the lock's holder is the one process, ended by its pid.
  const holder = spawn('flock', ['--no-fork', '-x', useron, 'sleep', '120'], { stdio: 'ignore' });
  try {
    await until('the host to hold USERON.BBS', () => spawnSync('flock', ['-n', '-x', useron, 'true']).status === 1);
    const before = [1, 2].map((n) => fs.readFileSync(h.exitinfo(n)));
    const start = new Date();
    await withNodes(h, {}, async ([one, two]) => {
      const who = (doing2) => `[Jan Jansen|Piet Pietersen|FREE FOR A DUDE!||${doing2}]`;
      for (const [run, name] of [[one, 'Jan Jansen'], [two, 'Piet Pietersen']]) {
        await run.waitLocal(`node ${run === one ? 1 : 2} up`, (s) => {
          if (chatUp()(s) !== true) return chatUp()(s);
          if (s.text(23, 44, 20).trim() !== name) return `row 23 reads |${s.text(23)}|`;
          return rowText(s, 1) === who('IN THE FILE AREAS') ? true : `row 1 reads |${rowText(s, 1)}|`;
        });
      }
      // Both chats carry on side by side.
      one.pane.type('sysop one');
      two.pane.type('sysop two');
      one.caller.send('caller one');
      two.caller.send('caller two');
      for (const [run, n] of [[one, 'one'], [two, 'two']]) {
        await run.waitLocal(`chat ${n}`, (s) => (s.text(4, 2, 9) === `sysop ${n}` && s.text(15, 32, 10) === `caller ${n}` ? true : `rows 4 and 15 read |${s.text(4)}| |${s.text(15)}|`));
      }
      two.pane.key('Escape');
      assert.equal(await two.waitExit(), 0, `node 2's exit code\n${two.describe()}`);
      assert.ok(!fs.existsSync(h.activityFile(2)), "node 2's activity file is still there after node 2 ended");
      // Node 1 draws its picture again: node 2 no longer shows an activity.
      one.pane.key('C-r');
      await one.waitLocal('node 1 redrawn', (s) => (rowText(s, 1) === who('') ? true : `row 1 reads |${rowText(s, 1)}|`));
      assert.equal(one.exitCode(), null, 'node 1 ended with node 2');
      one.caller.send('\x1b');
      assert.equal(await one.waitExit(), 0, `node 1's exit code\n${one.describe()}`);
    });
    const end = new Date();
    assert.deepEqual(doorLines(h), { 1: [...STARTED, DOWN], 2: [...STARTED, DOWN] });
    assert.ok(!fs.existsSync(h.activityFile(1)), 'node 1 left an activity file');
    for (const n of [1, 2]) {
      assert.equal(onlyFieldsMoved(before[n - 1], fs.readFileSync(h.exitinfo(n))), true, `node ${n}'s record`);
      const rec = h.readExitinfo(n);
      assert.ok(minutesBetween(start, end).includes(rec.StampTime), `node ${n}'s StampTime ${rec.StampTime}`);
    }
    assert.deepEqual([h.readExitinfo(1).TimeLeft, h.readExitinfo(2).TimeLeft], ['75', '40'], 'each node banked its own time');
  } finally {
    holder.kill();
    fs.closeSync(holdFd);
    h.remove();
  }
});

test('both callers idle: both watchdogs hang up at about the same moment; every line of both nodes reaches the log whole', { timeout: 60000 }, async () => {
  const h = twoNodes(binary, { InactivityTimeout: 2 });
  const kept = [1, 2].map((n) => {
    fs.writeFileSync(h.activityFile(n), '');
    const k = path.join(h.root, `activity-kept-${n}`);
    fs.linkSync(h.activityFile(n), k);
    return k;
  });
  try {
    await withNodes(h, {}, async (runs) => {
      const rcs = await Promise.all(runs.map((r) => r.waitExit()));
      assert.deepEqual(rcs, [0, 0], 'exit codes');
      for (const run of runs) await run.waitLocal('the carrier-loss report', rowsRead(['■ Error Carrier Lost'], { fg: 15 }));
    });
    const lines = doorLines(h);
    assert.deepEqual(lines, { 1: [...STARTED, INACTIVITY, HANG_UP], 2: [...STARTED, INACTIVITY, HANG_UP] });
    for (const n of [1, 2]) {
      assert.equal(fs.readFileSync(kept[n - 1], 'latin1'), `${LOST}\r\n`, `what node ${n} wrote to its activity file`);
      assert.ok(!fs.existsSync(h.activityFile(n)), `node ${n}'s activity file is still there`);
    }
  } finally {
    h.remove();
  }
});

test("one node's caller drops while the other chats on: only the dropped node's activity file is written and removed", { timeout: 60000 }, async () => {
  const h = twoNodes(binary);
  fs.writeFileSync(h.activityFile(2), 'IN THE FILE AREAS\r\n');
  fs.writeFileSync(h.activityFile(1), '');
  const kept = path.join(h.root, 'activity-kept-1');
  fs.linkSync(h.activityFile(1), kept);
  try {
    await withNodes(h, {}, async ([one, two]) => {
      for (const run of [one, two]) await run.waitLocal('the chat', chatUp());
      one.caller.hangUp();
      assert.equal(await one.waitExit(), 0, `node 1's exit code\n${one.describe()}`);
      await one.waitLocal('the carrier-loss report', rowsRead(['■ Error Carrier Lost', '■ Port 1', '■ Speed 38400', '■ Node 1'], { fg: 15 }));
      assert.equal(fs.readFileSync(kept, 'latin1'), `${LOST}\r\n`, "what node 1 wrote to its activity file");
      assert.ok(!fs.existsSync(h.activityFile(1)), "node 1's activity file is still there");
      assert.equal(fs.readFileSync(h.activityFile(2), 'latin1'), 'IN THE FILE AREAS\r\n', "node 2's activity file");
      two.caller.send('still on');
      await two.waitLocal('node 2 chatting on', (s) => (s.text(15, 32, 8) === 'still on' ? true : `row 15 reads |${s.text(15)}|`));
      two.pane.key('Escape');
      assert.equal(await two.waitExit(), 0, `node 2's exit code\n${two.describe()}`);
    });
    assert.ok(!fs.existsSync(h.activityFile(2)), "node 2's activity file is still there after node 2 ended");
    assert.deepEqual(doorLines(h), { 1: [...STARTED, 'QOR-DOOR :  user lost carrier'], 2: [...STARTED, DOWN] });
  } finally {
    h.remove();
  }
});
