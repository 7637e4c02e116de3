// The who's-online screen of the real door on node 1 of a host system whose
// other nodes are played by the test: it writes USERON.BBS as the host does
// and the activity files as the other doors do. The screen is read on both
// sides (the sysop's pane and the caller's terminal), and the bytes sent to
// the caller are counted: an unchanged screen sends nothing, a change sends
// only the rows it touches. USERON.BBS missing, empty, refused, held open or
// ending in a short record never hangs the door and never ends it.
// Run as: node test_nodes_whos_online.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { chatUp, until } from './host_dir.mjs';
import {
  PEOPLE, anyRowHas, lastFooter, noRowHas, nodeHost, useronPath, whosOnlineShows, withNodes, writeUseron,
} from './nodes_harness.mjs';

const binary = process.argv[2];
const CTRL_O = '\x0f';
const LOOKING = ", LOOKING WHO'S ONLINE";

// Replaces a file whole, so the door never reads half of it.
function replaceFile(file, text) {
  const tmp = `${file}.writing`;
  fs.writeFileSync(tmp, text, 'latin1');
  fs.renameSync(tmp, file);
}

// The caller's window of the chat shows `text` from its first cell.
function callerTyped(text) {
  return (s) => (s.text(15, 32, text.length) === text ? true : `row 15 reads |${s.text(15)}|`);
}

test("who's online, live: drawn alike on both screens, nothing sent while nothing changes, only the changed rows after a change", { timeout: 120000 }, async (t) => {
  const useron = [
    PEOPLE[0],
    {},
    { ...PEOPLE[2], Baud: 0, Status: 2 },
    { ...PEOPLE[3], Status: 9 },
    // Another caller's city holding codes: the information code shows its
    // value, the hang-up code stays as written and acts on nobody.
    { ...PEOPLE[4], City: '@HANDLE@@QORCLIK@', Status: 3 },
    PEOPLE[5],
    PEOPLE[6],
  ];
  const h = nodeHost(binary, { nodes: [1], useron });
  fs.writeFileSync(h.activityFile(3), 'IN THE FILE AREAS\r\nsecond line never shown\r\n', 'latin1');
  fs.writeFileSync(h.activityFile(6), `${'X'.repeat(90)}\r\n`, 'latin1');
  try {
    await withNodes(binary, h, [1], async ([one]) => {
      await one.waitBoth('the chat', chatUp());
      one.run.caller.send(CTRL_O);
      const slots = [
        { rec: PEOPLE[0], activity: LOOKING },
        { rec: {}, activity: '' },
        { rec: useron[2], activity: 'IN THE FILE AREAS' },
        { rec: useron[3], activity: '' },
        { rec: { ...useron[4], City: 'Jansen@QORCLIK@' }, activity: 'In a door' },
        // At most 75 bytes of an activity line are shown.
        { rec: PEOPLE[5], activity: 'X'.repeat(75) },
      ];
      const { local, remote } = await one.waitBoth("the who's-online screen", [whosOnlineShows(slots), noRowHas('Ana Silva')]);
      for (const [side, s] of [['sysop', local], ['caller', remote]]) {
        // Names white, cities cyan, activity light cyan between white dots.
        assert.equal(s.cell(2, 4).fg, 15, `${side}: the name's colour`);
        assert.equal(s.cell(2, 40).fg, 3, `${side}: the city's colour`);
        // 17 bytes of activity: 29 dots, a white one, the text from column 32.
        assert.equal(s.cell(11, 32).fg, 11, `${side}: the activity text's colour`);
        assert.equal(s.cell(11, 31).fg, 15, `${side}: the dot before the activity text`);
        assert.equal(s.cell(11, 2).fg, 8, `${side}: the dots that centre the activity`);
        assert.equal(s.cell(1, 1).fg, 1, `${side}: the frame's colour`);
      }
      assert.equal(fs.readFileSync(h.activityFile(1), 'latin1'), `${LOOKING}\r\n`, "node 1's activity while the screen is open");

      // Ten seconds of an unchanged screen: not a byte.
      let since = Date.now();
      await delay(10000);
      let sent = one.bytesSince(since);
      t.diagnostic(`bytes sent over 10 s of an unchanged screen: ${sent.length}`);
      assert.equal(sent.length, 0, `an unchanged screen sent ${sent.length} bytes: ${sent.toString('latin1').slice(0, 200)}`);
      assert.equal(one.run.exitCode(), null, 'the door ended');

      // R reads again at once and redraws nothing that is unchanged.
      since = Date.now();
      one.run.caller.send('R');
      await delay(1500);
      sent = one.bytesSince(since);
      assert.equal(sent.length, 0, `R on an unchanged screen sent ${sent.length} bytes`);

      // One node's activity changes: only its activity row goes out.
      since = Date.now();
      replaceFile(h.activityFile(3), 'UPLOADING A FILE\r\n');
      slots[2].activity = 'UPLOADING A FILE';
      await one.waitBoth('the new activity of node 3', whosOnlineShows(slots));
      await one.waitQuiet('after the activity change', 1000);
      sent = one.bytesSince(since).toString('latin1');
      t.diagnostic(`bytes sent for one node's new activity: ${sent.length}`);
      assert.ok(sent.includes('UPLOADING A FILE'), 'the new activity was not sent');
      for (const other of ['Marta', 'Krakow', 'Node', 'In a door', 'X'.repeat(20)]) {
        assert.ok(!sent.includes(other), `an unchanged part (${other}) went out again with the activity change: ${sent}`);
      }
      // The row is 77 cells; its position and three colour changes add a
      // few bytes, not a second row.
      assert.ok(sent.length <= 77 + 48, `one activity row cost ${sent.length} bytes: ${JSON.stringify(sent)}`);

      // The host takes node 2 and frees node 3: both rows of both slots.
      since = Date.now();
      const piet = { ...PEOPLE[1], Baud: 0, Status: 4 };
      writeUseron(h, [useron[0], piet, {}, useron[3], useron[4], useron[5], useron[6]]);
      slots[1] = { rec: piet, activity: 'Chatting with sysop' };
      slots[2] = { rec: {}, activity: '' };
      await one.waitBoth('node 2 taken and node 3 free', whosOnlineShows(slots));
      await one.waitQuiet('after the change of USERON.BBS', 1000);
      sent = one.bytesSince(since).toString('latin1');
      t.diagnostic(`bytes sent for two slots changing hands: ${sent.length}`);
      for (const other of ['Jan Jansen', 'Ola', 'Eva', 'Ivo', 'Node']) {
        assert.ok(!sent.includes(other), `an unchanged part (${other}) went out again: ${sent}`);
      }
      assert.ok(sent.length <= 4 * (77 + 48), `four rows cost ${sent.length} bytes`);

      // Node 4's activity file: shown, then refused (it keeps the last text
      // and sends nothing), then gone (the status text, empty for 9).
      replaceFile(h.activityFile(4), 'IN THE MAIL\r\n');
      slots[3].activity = 'IN THE MAIL';
      await one.waitBoth("node 4's activity", whosOnlineShows(slots));
      await one.waitQuiet("after node 4's activity", 1000);
      fs.rmSync(h.activityFile(4));
      fs.mkdirSync(h.activityFile(4));
      since = Date.now();
      await delay(3000);
      sent = one.bytesSince(since);
      assert.equal(sent.length, 0, `a refused activity file changed the screen: ${sent.toString('latin1')}`);
      await one.waitBoth("node 4's last activity kept", whosOnlineShows(slots), 1000);
      fs.rmdirSync(h.activityFile(4));
      slots[3].activity = '';
      await one.waitBoth("node 4's activity gone", whosOnlineShows(slots));

      assert.equal(one.run.exitCode(), null, `the door ended\n${one.run.describe()}`);
      one.run.caller.send('\x1b');
      await one.waitBoth('the chat again', [chatUp(), noRowHas('Node 1')]);
      assert.equal(fs.readFileSync(h.activityFile(1), 'latin1'), '\r\n', "node 1's activity after the screen closed");
      // The sysop opens it too; Enter closes it.
      one.run.pane.key('C-o');
      await one.waitBoth("the sysop's who's-online screen", whosOnlineShows(slots));
      one.run.pane.key('Enter');
      await one.waitBoth('the chat after Enter', [chatUp(), noRowHas('Node 1')]);
      one.run.caller.send('still here');
      await one.waitBoth('the chat going on', callerTyped('still here'));
      one.run.pane.key('Escape');
      assert.equal(await one.run.waitExit(), 0, `the door's exit code\n${one.run.describe()}`);
    });
  } finally {
    h.remove();
  }
});

// Ways USERON.BBS can be when CTRL-O comes. `open`: the screen opens with
// these slots; otherwise it does not open and the chat carries on at once.
const USERON_CASES = [
  { name: 'missing', prepare: (h) => fs.rmSync(useronPath(h)) },
  { name: 'empty', prepare: (h) => fs.writeFileSync(useronPath(h), '') },
  {
    // A file that exists but never opens: every attempt is refused.
    name: 'refused at every attempt',
    prepare: (h) => {
      fs.rmSync(useronPath(h));
      fs.mkdirSync(useronPath(h));
    },
  },
  {
    // The host in the middle of writing the file: the cut record is left out.
    name: 'ending in a short record',
    prepare: (h) => {
      const f = useronPath(h);
      writeUseron(h, [PEOPLE[0], PEOPLE[1], PEOPLE[2]]);
      fs.truncateSync(f, 2 * 214 + 100);
    },
    open: [{ rec: PEOPLE[0], activity: LOOKING }, { rec: PEOPLE[1], activity: 'In a door' }],
  },
  {
    // Linux keeps no reader out: the host's open descriptor and exclusive
    // lock are as strong a hold as there is.
    name: 'held open and locked by the host',
    hold: true,
    open: [{ rec: PEOPLE[0], activity: LOOKING }, { rec: PEOPLE[1], activity: 'In a door' }, { rec: PEOPLE[2], activity: 'Read/post messages' }],
  },
];

for (const c of USERON_CASES) {
  test(`USERON.BBS ${c.name}: CTRL-O ${c.open ? 'shows what can be read' : 'shows nothing'}, and the chat goes on`, { timeout: 60000 }, async () => {
    const h = nodeHost(binary, { nodes: [1], useron: [PEOPLE[0], PEOPLE[1], PEOPLE[2]] });
    // The who's-on codes read the same file: the chat's picture shows them.
    fs.writeFileSync(path.join(h.nodeDir(1), 'VC-CHAT.ANS'), '\x1b[2J\x1b[H[@USERON1NAME@|@USERON2NAME@]\r\n', 'latin1');
    let holder;
    let holdFd;
    try {
      c.prepare?.(h);
      if (c.hold) {
        holdFd = fs.openSync(useronPath(h), 'r+');
        holder = spawn('flock', ['--no-fork', '-x', useronPath(h), 'sleep', '120'], { stdio: 'ignore' });
        await until('the host to hold USERON.BBS', () => spawnSync('flock', ['-n', '-x', useronPath(h), 'true']).status === 1);
      }
      await withNodes(binary, h, [1], async ([one]) => {
        const names = c.open || c.name === 'ending in a short record' ? '[Jan Jansen|Piet Pietersen]' : null;
        await one.waitBoth('the chat', [chatUp(), names ? anyRowHas(names) : () => true]);
        const start = Date.now();
        one.run.caller.send(CTRL_O);
        if (c.open) {
          await one.waitBoth("the who's-online screen", [whosOnlineShows(c.open), anyRowHas(lastFooter(c.open.length))]);
          one.run.caller.send('\x1b');
          await one.waitBoth('the chat again', [chatUp(), noRowHas('Node 1')]);
        }
        one.run.caller.send('after');
        await one.waitBoth('the chat answering', callerTyped('after'));
        const took = Date.now() - start;
        assert.ok(c.open || !one.textSince(0).includes('Node'), "the who's-online frame was drawn with nothing to show");
        // A bound on a hang (a lock waited for without end), not a speed test.
        assert.ok(took < 15000, `CTRL-O held the chat for ${took} ms`);
        assert.equal(fs.readFileSync(h.activityFile(1), 'latin1'), '\r\n', "node 1's activity after CTRL-O");
        one.run.pane.key('Escape');
        assert.equal(await one.run.waitExit(), 0, `the door's exit code\n${one.run.describe()}`);
      });
    } finally {
      holder?.kill();
      if (holdFd !== undefined) fs.closeSync(holdFd);
      h.remove();
    }
  });
}
