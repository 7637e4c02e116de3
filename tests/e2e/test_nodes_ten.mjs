// Ten real doors on ten nodes of one host system at once, their callers
// sending each other online messages for a minute through the who's-online
// screen. The screen offers nodes 1 to 6 (it has six slots), so those are
// the ones written to; every node sends. Node 10 sits idle in its chat for
// the first half, and its CPU time then is held to the idle target of the
// chat; it sends in the second half like the others.
//
// Every message carries a token N<sender>T<target>Q<sequence>E. A caller
// who is shown messages reads them all, then answers C; the tokens that
// reached each node must be every one sent to it, once, and in order per
// sender. At the end every door ends with exit code 0 and no message or
// activity file is left in the host's directory.
//
// The minute of traffic: VEXO_NODES_TRAFFIC_SECONDS (default 60).
// Run as: node test_nodes_ten.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { DEFAULT_DEADLINE_MS } from './chat_harness.mjs';
import { chatUp } from './host_dir.mjs';
import { PEOPLE, cpuSeconds, nodeHost, onCpuSeconds, withNodes } from './nodes_harness.mjs';

const binary = process.argv[2];
const TRAFFIC_S = Number(process.env.VEXO_NODES_TRAFFIC_SECONDS ?? 60);
const NODES = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];
const TARGETS = [1, 2, 3, 4, 5, 6];
const IDLE_NODE = 10;
// The idle node's cost is measured here while nine other doors, their
// terminals and this test load the machine, in clock ticks of 10 ms: it
// reads 0.25 % alone and up to 0.47 % under this load. The figure of record
// is bench/'s idle cost of a quiet machine (0.5 % at most); this bound
// catches a node that wakes far more often than it should, with room for a
// loaded machine of two cores.
const IDLE_TARGET_PERCENT = 1.0;
const STEP_DEADLINE_MS = DEFAULT_DEADLINE_MS;
// A caller starts a message at most this often, so that the nodes that are
// written to get to write too.
const PACE_MS = 600;

const RECEIVED = 'Online message recieved';
const CHOICES = '(W)HOSONLINE ]';
const TOKEN = /N(\d+)T(\d+)Q(\d+)E/g;

// What the caller's screen is, from its rows 1, 2, 13, 17 and 24.
function classify([r1, r2, r13, r17, r24]) {
  if (r1.startsWith('┌\\Node 1') && r24.includes(')Send Message to node')) return { state: 'who' };
  if (r1.startsWith('──\\ Write to (') && r17.includes('/S to Save /A to abort /')) {
    const m = /at node \((\d+)\)/.exec(r1);
    return { state: 'editor', target: m ? Number(m[1]) : 0, line: r2.trim() };
  }
  if (r1.includes(RECEIVED)) return { state: 'message' };
  if (r13.slice(36, 42) === 'ZUDOV!') return { state: 'chat' };
  return { state: 'other' };
}

// One node's caller: opens who's online, then writes message after message
// until told to stop; answers every message display with C.
class Sender {
  constructor(node) {
    this.node = node;
    this.n = node.n;
    this.seq = new Map(); // target -> last sequence number sent
    this.sent = []; // {s, t, k} saved
    this.received = []; // {s, t, k} shown here, in order
    this.headers = 0;
    this.scan = 0;
    this.msg = null;
    this.phase = 'idle';
    this.expect = null;
    this.sending = false;
    this.stopping = false;
    this.targets = TARGETS.filter((t) => t !== this.n);
    this.next = this.n % this.targets.length;
    this.aborts = 0;
    this.retyped = 0;
  }

  act(bytes, what, { again } = {}) {
    this.node.run.caller.send(bytes);
    this.expect = { states: what, at: Date.now(), after: this.node.bytes().length, bytes, again, sentAt: Date.now() };
  }

  // Any message display that has reached its choices: read it, answer C.
  readMessages() {
    const bytes = this.node.bytes();
    const ci = bytes.indexOf(CHOICES, this.scan, 'latin1');
    if (ci < 0) return false;
    const ri = bytes.lastIndexOf(RECEIVED, ci, 'latin1');
    assert.ok(ri >= this.scan, `node ${this.n}: choices without a message display before them`);
    const shown = bytes.subarray(ri, ci).toString('latin1');
    for (const m of shown.matchAll(TOKEN)) this.received.push({ s: Number(m[1]), t: Number(m[2]), k: Number(m[3]) });
    this.headers += shown.split('MESSAGE FROM ').length - 1;
    this.scan = ci + CHOICES.length;
    this.act('C', ['who', 'editor', 'chat']);
    return true;
  }

  // One look at the screen and what follows from it; false once done.
  async step() {
    const run = this.node.run;
    if (run.exitCode() !== null) throw new Error(`node ${this.n}: the door ended\n${run.describe()}`);
    if (this.readMessages()) return true;
    const now = classify(await this.node.view.rowTexts([1, 2, 13, 17, 24]));
    if (this.expect) {
      if (!this.expect.states.includes(now.state) || this.node.bytes().length === this.expect.after) {
        // The who's-online screen drops the keys that wait when a message
        // written from it is done; a digit typed as the screen came back can
        // go that way, and is typed again.
        if (this.expect.again && now.state === 'who' && Date.now() - this.expect.sentAt > this.expect.again) {
          this.node.run.caller.send(this.expect.bytes);
          this.expect.sentAt = Date.now();
          this.retyped += 1;
        }
        if (Date.now() - this.expect.at > STEP_DEADLINE_MS) {
          throw new Error(`node ${this.n}: after sending ${JSON.stringify(this.expect.bytes)} the screen did not become ${this.expect.states.join(' or ')} ` +
            `within ${STEP_DEADLINE_MS} ms (it is ${now.state})\n${await this.node.describe()}`);
        }
        return true;
      }
      this.expect = null;
    }
    switch (now.state) {
      case 'chat':
        this.act('\x0f', ['who']);
        return true;
      case 'who':
        if (this.phase === 'saved') {
          this.sent.push(this.msg);
          this.msg = null;
          this.savedAt = Date.now();
        }
        this.phase = 'idle';
        if (this.stopping && !this.msg) return false;
        if (!this.sending && !this.msg) return true;
        if (!this.msg && Date.now() - (this.savedAt ?? 0) < PACE_MS) return true;
        if (!this.msg) {
          const t = this.targets[this.next++ % this.targets.length];
          const k = (this.seq.get(t) ?? 0) + 1;
          this.seq.set(t, k);
          this.msg = { s: this.n, t, k };
        }
        this.act(String(this.msg.t), ['editor'], { again: 1500 });
        return true;
      case 'editor':
        assert.equal(now.target, this.msg?.t, `node ${this.n}: an editor for node ${now.target} is open`);
        if (now.line === '') {
          this.phase = 'saved';
          this.act(`N${this.n}T${this.msg.t}Q${this.msg.k}E/S`, ['who']);
        } else {
          // A message display broke into the typing. It may have come while
          // the door echoed the last key, which it then takes after the
          // display (and saves the message): only an editor that stays as it
          // is holds a line cut short by the keys the display dropped.
          const chunks = this.node.run.caller.chunks;
          if (Date.now() - chunks[chunks.length - 1].at < 400) return true;
          // That one is given up and written again.
          this.phase = 'aborted';
          this.aborts += 1;
          this.act('/A', ['who']);
        }
        return true;
      default:
        return true;
    }
  }

  async run(until) {
    while (Date.now() < until) {
      if (!(await this.step())) return;
      await delay(15);
    }
    throw new Error(`node ${this.n}: still busy at the end of its time\n${await this.node.describe()}`);
  }
}

test(`ten doors on ten nodes sending each other messages for ${TRAFFIC_S} s: each arrives once, in order per sender; no file left, no door down, an idle node stays idle`, { timeout: (TRAFFIC_S + 200) * 1000 }, async (t) => {
  const h = nodeHost(binary, { nodes: NODES, useron: PEOPLE.map((p) => ({ ...p, Status: 3 })) });
  try {
    await withNodes(binary, h, NODES, async (nodes) => {
      await Promise.all(nodes.map((node) => node.waitBoth('the chat', chatUp())));
      const senders = nodes.map((node) => new Sender(node));
      const end = Date.now() + (TRAFFIC_S + 120) * 1000;
      let failure;
      const start = (s) => s.run(end).catch((e) => {
        failure ??= e;
        for (const o of senders) o.stopping = true;
      });
      // Node 10 does nothing until the second half (no node writes to it).
      const idle = senders.find((s) => s.n === IDLE_NODE);
      const busy = senders.filter((s) => s !== idle);
      for (const s of busy) s.sending = true;
      const runs = busy.map(start);
      const idlePid = idle.node.pid;
      const t0 = Date.now();
      const cpu0 = cpuSeconds(idlePid);
      const sched0 = onCpuSeconds(idlePid);
      await Promise.race([delay((TRAFFIC_S * 1000) / 2), ...runs]);
      const wall = (Date.now() - t0) / 1000;
      const idleCpu = cpuSeconds(idlePid) - cpu0;
      const pct = (100 * idleCpu) / wall;
      const schedPct = (100 * (onCpuSeconds(idlePid) - sched0)) / wall;
      t.diagnostic(`idle node ${IDLE_NODE}: ${idleCpu.toFixed(2)} s CPU over ${wall.toFixed(1)} s, ${pct.toFixed(3)} % of a core ` +
        `(${schedPct.toFixed(3)} % by the scheduler's count)`);
      // The second half: node 10 sends too.
      idle.sending = true;
      runs.push(start(idle));
      await Promise.race([delay(Math.max(0, t0 + TRAFFIC_S * 1000 - Date.now())), ...runs]);
      for (const s of senders) s.sending = false;
      // Each caller finishes the message in hand and stays in who's online,
      // reading what comes, until every message written has been shown.
      const sentTo = (r) => senders.flatMap((s) => s.sent).filter((m) => m.t === r);
      const settled = () => senders.every((s) => !s.msg && !s.expect);
      const drained = () => TARGETS.every((r) => senders[r - 1].received.length >= sentTo(r).length);
      const drainEnd = Date.now() + 2 * DEFAULT_DEADLINE_MS;
      while (!failure && Date.now() < drainEnd && !(settled() && drained())) await delay(100);
      for (const s of senders) s.stopping = true;
      await Promise.all(runs);
      if (failure) throw failure;
      assert.ok(settled() && drained(), `the messages were not all shown ${(2 * DEFAULT_DEADLINE_MS) / 1000} s after the traffic stopped: ` +
        `${TARGETS.map((r) => `node ${r} showed ${senders[r - 1].received.length} of ${sentTo(r).length}`).join(', ')}`);

      const total = senders.reduce((a, s) => a + s.sent.length, 0);
      t.diagnostic(`messages written: ${total}; per sender ${senders.map((s) => `${s.n}:${s.sent.length}`).join(' ')}; ` +
        `given up after a display broke in: ${senders.reduce((a, s) => a + s.aborts, 0)}; ` +
        `digits typed again: ${senders.reduce((a, s) => a + s.retyped, 0)}`);
      assert.ok(total >= NODES.length, `only ${total} messages were written in ${TRAFFIC_S} s`);
      assert.ok(idle.sent.length > 0, `node ${IDLE_NODE} wrote no message in the second half`);
      for (const r of NODES) {
        const got = senders[r - 1].received;
        assert.equal(senders[r - 1].headers, got.length, `node ${r}: ${senders[r - 1].headers} message headers shown for ${got.length} messages`);
        for (const s of NODES) {
          const want = sentTo(r).filter((m) => m.s === s).map((m) => m.k);
          const have = got.filter((m) => m.s === s).map((m) => m.k);
          assert.deepEqual(have, want, `node ${r}: the messages from node ${s} as shown (sequence numbers)`);
        }
        for (const m of got) assert.equal(m.t, r, `node ${r} showed a message for node ${m.t}`);
      }
      assert.ok(pct <= IDLE_TARGET_PERCENT, `the idle node used ${pct.toFixed(3)} % of a core (${idleCpu.toFixed(2)} s over ${wall.toFixed(1)} s)`);

      for (const node of nodes) {
        assert.equal(node.run.exitCode(), null, `node ${node.n} ended early\n${node.run.describe()}`);
        node.run.caller.send('\x1b');
      }
      await Promise.all(nodes.map((node) => node.waitBoth('the chat again', chatUp())));
      for (const node of nodes) node.run.caller.send('\x1b');
      const codes = await Promise.all(nodes.map((node) => node.run.waitExit()));
      assert.deepEqual(codes, NODES.map(() => 0), 'exit codes');
    });
    const left = fs.readdirSync(h.ra).filter((f) => /^(NODE|USERDOES)|\.tmp-/i.test(f));
    assert.deepEqual(left, [], 'files left in the host directory');
  } finally {
    h.remove();
  }
});
