// Online messages between two real doors on nodes 1 and 2 of one host
// system, each with its own caller and its own local console. Node 4 is a
// caller without the door (its message file stays for the test to read),
// node 3 is free, nodes 5 and 6 do not want to be disturbed.
// Run as: node test_nodes_messages.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { chatUp, rowText, until } from './host_dir.mjs';
import { PEOPLE, STATUS_TEXTS, anyRowHas, messageFile, nodeHost, noRowHas, whosOnlineShows, withNodes } from './nodes_harness.mjs';

const binary = process.argv[2];
const CTRL_O = '\x0f';
const LINE = (n) => '─'.repeat(n);
const RECEIVED = 'Online message recieved';
const CHOICES = `${LINE(22)}[ (C)ONTINUE (R)EPLY (W)HOSONLINE ]${LINE(23)}`;

const USERON = [
  PEOPLE[0],
  PEOPLE[1],
  {},
  PEOPLE[2],
  { ...PEOPLE[3], Attribute: 8 },
  { ...PEOPLE[4], Attribute: 16 },
];

// What node 1 sees of the six slots: the activity texts given by node, the
// status texts for the others.
function slotsFor(activities) {
  return USERON.map((rec, i) => ({ rec, activity: activities[i + 1] ?? (rec.Name ? STATUS_TEXTS[rec.Status] ?? '' : '') }));
}

// The editor for node n, whose caller is `name`. Row 1 is exactly 80
// columns wide; the PC screen goes to the next row as soon as column 80 is
// written, the caller's terminal only with the next character, so there the
// line under the message (fifteen rows down from where the cursor stands)
// starts in column 80 of row 16 and runs into row 17 up to column 78; the
// words on it are positioned, in column 28 of row 17 on both.
function editorShows(name, n) {
  const top = `──\\ Write to (${name}) at node (${n}) /${LINE(50 - name.length)} `;
  const bottom = `${LINE(27)}\\ /S to Save /A to abort /${LINE(79 - 27 - 26)}`;
  const first = (s) => (s.text(1) === top ? true : `row 1 reads |${s.text(1)}|, expected |${top}|`);
  return {
    sysop: [first, (s) => (s.text(17, 1, 79) === bottom ? true : `row 17 reads |${s.text(17)}|, expected |${bottom}|`)],
    caller: [first, (s) => (s.text(16, 80, 1) + s.text(17, 1, 78) === `─${bottom.slice(0, 78)}` ? true : `rows 16 and 17 read |${s.text(16)}|${s.text(17)}|`)],
  };
}

// The message display: the title, the line, then `lines` from row 3, then
// the choices.
function messageShows(lines) {
  return (s) => {
    const want = [`                            ${RECEIVED}`, LINE(80), ...lines];
    for (let i = 0; i < want.length; i++) {
      const got = i === 1 ? s.text(2) : rowText(s, i + 1);
      if (got !== want[i]) return `row ${i + 1} reads |${got}|, expected |${want[i]}|`;
    }
    const choiceRow = want.length + 1;
    if (s.text(choiceRow) !== CHOICES) return `row ${choiceRow} reads |${s.text(choiceRow)}|, expected the choices`;
    if (s.cell(1, 29).fg !== 11) return `the title is in colour ${s.cell(1, 29).fg}`;
    if (s.cell(2, 1).fg !== 8) return `the line under the title is in colour ${s.cell(2, 1).fg}`;
    return true;
  };
}

function nodeFiles(h) {
  return fs.readdirSync(h.ra).filter((f) => /^NODE/i.test(f)).sort();
}

const header = (n, name) => `${n}\x08MESSAGE FROM ${name} AT NODE ${n}\r\n\r\n`;
const SEPARATOR = `@X0F${'\xC4'.repeat(79)}\r\n`;

test('online messages between two doors: refusals, the file written, shown within a second of the check, a message added while one is shown, the reply', { timeout: 150000 }, async (t) => {
  const h = nodeHost(binary, { nodes: [1, 2], useron: USERON });
  try {
    await withNodes(binary, h, [1, 2], async ([one, two]) => {
      for (const node of [one, two]) await node.waitBoth('the chat', chatUp());
      // Keys that wait when a message or a refusal is done are dropped, just
      // after the screen comes back: the next key waits until the door has
      // gone quiet there, as a person would look before typing on.
      const settled = (what) => one.waitQuiet(what, 1000);
      one.run.caller.send(CTRL_O);
      let looking = slotsFor({ 1: ", LOOKING WHO'S ONLINE" });
      await one.waitBoth("node 1's who's-online screen", whosOnlineShows(looking));

      // Refusals: three seconds on a cleared screen, or less after a key;
      // nothing is written.
      const refusals = [
        { key: '1', text: 'YEAH RIGHT !' },
        { key: '3', text: 'NO ONE ON NODE 3 !' },
        { key: '5', text: 'DO NOT DISTURB THIS NODE5 !' },
        { key: '6', text: 'DO NOT DISTURB THIS NODE6 !', then: 'x' },
      ];
      for (const r of refusals) {
        const start = Date.now();
        one.run.caller.send(r.key);
        await one.waitBoth(`the refusal ${r.text}`, (s) => {
          if (rowText(s, 1).trim() !== r.text) return `row 1 reads |${rowText(s, 1)}|`;
          if (s.text(2, 1, 79) !== LINE(79) || s.cell(2, 1).fg !== 8) return `row 2 reads |${s.text(2)}| in colour ${s.cell(2, 1).fg}`;
          if (s.cell(1, s.text(1).indexOf(r.text) + 1).fg !== 15) return 'the refusal is not white';
          return rowText(s, 3) === '' ? true : `row 3 reads |${rowText(s, 3)}|`;
        });
        // The key that cuts a refusal short is timed from when it is typed:
        // the refusal, seen by then, would stand about three seconds more.
        // The screen's return is timed by the caller's bytes, not by when the
        // screens were next read, which a loaded machine can delay.
        const backFrom = one.bytes().length;
        const keyAt = Date.now();
        if (r.then) one.run.caller.send(r.then);
        await one.waitBoth(`the screen back after ${r.text}`, whosOnlineShows(looking));
        const took = Date.now() - start;
        const backAt = one.timeOf('Send Message to node', backFrom) ?? Date.now();
        if (r.then) assert.ok(backAt - keyAt < 2500, `a key did not cut the refusal short: the screen came back ${backAt - keyAt} ms after it`);
        else assert.ok(took >= 2700, `the refusal ${r.text} stood for ${took} ms only`);
        await settled(`after ${r.text}`);
        assert.deepEqual(nodeFiles(h), [], `a refused message left a file (${r.text})`);
      }

      // To node 4, who has no door: the file as written, then a message
      // aborted, then one added after a separator line.
      one.run.caller.send('4');
      await one.waitSides('the editor for node 4', editorShows('Marta Kowalski', 4));
      assert.equal(fs.readFileSync(h.activityFile(1), 'latin1'), ', WRITING MSG TO NODE 4\r\n', "node 1's activity in the editor");
      one.run.caller.send('Hello Marta\rline two\rbye/S');
      await one.waitBoth('the screen back after saving', whosOnlineShows(looking));
      await settled('the screen back after saving');
      const first = `${header(1, 'Jan Jansen')}Hello Marta\r\nline two\r\nbye\r\n`;
      assert.equal(fs.readFileSync(messageFile(h, 4), 'latin1'), first, 'NODE4.RA');
      one.run.caller.send('4');
      await one.waitSides('the editor for node 4 again', editorShows('Marta Kowalski', 4));
      one.run.caller.send('never/a');
      await one.waitBoth('the screen back after aborting', whosOnlineShows(looking));
      await settled('the screen back after aborting');
      assert.equal(fs.readFileSync(messageFile(h, 4), 'latin1'), first, 'an aborted message changed NODE4.RA');
      one.run.caller.send('4');
      await one.waitSides('the editor for node 4 once more', editorShows('Marta Kowalski', 4));
      // Backspace at the start of a line leaves it empty; /s in any case.
      one.run.caller.send('\x08again/s');
      await one.waitBoth('the screen back after the second message', whosOnlineShows(looking));
      await settled('the screen back after the second message');
      assert.equal(fs.readFileSync(messageFile(h, 4), 'latin1'), `${first}${SEPARATOR}${header(1, 'Jan Jansen')}again\r\n`, 'NODE4.RA after a second message');

      // To node 2: three lines, the last ending in /S; codes that act stay
      // as written, colour and information codes show.
      one.run.caller.send('2');
      await one.waitSides('the editor for node 2', editorShows('Piet Pietersen', 2));
      let from = one.bytes().length;
      one.run.caller.send('Hi Piet @X0Eyellow\r@HANDLE@@QORCLIK@ @WHO@\rthird line/S');
      // Saved, node 1 clears its screen to restore the one below the editor.
      from = await one.waitBytes('the echo of the last key', 'S', from);
      await one.waitBytes('the screen restored after saving', 'Send Message to node', from);
      const savedAt = one.timeOf('\x1b[2J', from);
      await two.waitBytes('the message', RECEIVED, 0);
      const shownAt = two.timeOf(RECEIVED);
      t.diagnostic(`node 2 showed the message ${shownAt - savedAt} ms after node 1 had saved it`);
      // The node looks for its file every 50th supervision pass, about
      // twice a second while the chat is idle: shown within about a second,
      // with room for a loaded machine (a node that stopped looking would
      // show it never).
      assert.ok(shownAt - savedAt < 4000, `node 2 showed the message ${shownAt - savedAt} ms after it was saved`);
      const shown = ['MESSAGE FROM Jan Jansen AT NODE 1', '', 'Hi Piet yellow', 'Piet@QORCLIK@ @WHO@', 'third line'];
      const { local, remote } = await two.waitBoth('the message on both screens of node 2', messageShows(shown));
      for (const [side, s] of [['sysop', local], ['caller', remote]]) {
        assert.equal(s.cell(5, 9).fg, 14, `${side}: the colour code in the message`);
        assert.equal(s.cell(5, 1).fg, 15, `${side}: the message's own colour`);
      }
      assert.equal(fs.readFileSync(h.activityFile(2), 'latin1'), ', READING ONLINE RECIEVED MSG\r\n', "node 2's activity");
      assert.deepEqual(nodeFiles(h), ['NODE4.RA'], 'node 2 left its message file behind while showing it');

      // A second message while node 2 shows the first: it waits in a new
      // file and is shown after the first is done.
      one.run.caller.send('2');
      await one.waitSides('the editor for node 2 again', editorShows('Piet Pietersen', 2));
      one.run.caller.send('second message/S');
      // Node 2 reads the first message meanwhile: its row shows that once
      // node 1's screen is next refreshed, and the restored row until then.
      const reading = slotsFor({ 1: ", LOOKING WHO'S ONLINE", 2: ', READING ONLINE RECIEVED MSG' });
      await one.waitBoth('the screen back after the second message to node 2', (s) => {
        const restored = whosOnlineShows(looking)(s);
        return restored === true ? true : whosOnlineShows(reading)(s);
      });
      await delay(1500);
      assert.equal(fs.readFileSync(messageFile(h, 2), 'latin1'), `${header(1, 'Jan Jansen')}second message\r\n`, 'NODE2.RA while node 2 shows');
      await two.waitBoth('the first message still shown', messageShows(shown), 1000);
      assert.equal(two.run.exitCode(), null, 'node 2 ended');

      two.run.pane.type('c');
      await two.waitBoth('the second message', messageShows(['MESSAGE FROM Jan Jansen AT NODE 1', '', 'second message']));
      assert.deepEqual(nodeFiles(h), ['NODE4.RA'], 'files after the second message was shown');

      // R answers node 1, which is looking who is online.
      two.run.caller.send('R');
      await two.waitSides("the reply's editor", editorShows('Jan Jansen', 1));
      two.run.caller.send('thanks Jan/S');
      await two.waitBoth('node 2 back in its chat', [chatUp(), noRowHas(RECEIVED)]);
      assert.equal(fs.readFileSync(h.activityFile(2), 'latin1'), '\r\n', "node 2's activity after the message");
      await one.waitBoth('the reply at node 1', messageShows(['MESSAGE FROM Piet Pietersen AT NODE 2', '', 'thanks Jan']));
      // Node 2's activity file now holds the empty line it had before.
      looking = slotsFor({ 1: ", LOOKING WHO'S ONLINE", 2: '' });
      // W from inside the who's-online screen opens no second one.
      one.run.caller.send('W');
      await one.waitBoth("node 1's who's-online screen again", whosOnlineShows(looking));
      one.run.caller.send('\x1b');
      await one.waitBoth('node 1 back in its chat', [chatUp(), noRowHas('Node 1')]);

      // The sysop of node 2 writes to node 1 from CTRL-O; node 1 answers
      // with C from its sysop.
      two.run.pane.key('C-o');
      await two.waitBoth("node 2's who's-online screen", anyRowHas('(1..6)Send Message to node'));
      two.run.pane.type('1');
      await two.waitSides('the editor for node 1', editorShows('Jan Jansen', 1));
      two.run.pane.type('from the sysop/S');
      await one.waitBoth("the sysop's message at node 1", messageShows(['MESSAGE FROM Piet Pietersen AT NODE 2', '', 'from the sysop']));
      one.run.pane.type('C');
      await one.waitBoth('node 1 back in its chat after C', [chatUp(), noRowHas(RECEIVED)]);
      two.run.pane.key('Escape');
      await two.waitBoth('node 2 back in its chat', [chatUp(), noRowHas('Node 1')]);

      for (const node of [one, two]) {
        assert.equal(node.run.exitCode(), null, `node ${node.n} ended early\n${node.run.describe()}`);
        node.run.pane.key('Escape');
      }
      for (const node of [one, two]) assert.equal(await node.run.waitExit(), 0, `node ${node.n}'s exit code`);
    });
    await until('the activity files to go', () => (!fs.existsSync(h.activityFile(1)) && !fs.existsSync(h.activityFile(2)) ? true : 'still there'));
    assert.deepEqual(nodeFiles(h), ['NODE4.RA'], 'message files left behind');
  } finally {
    h.remove();
  }
});
