// Other callers' texts that try to act on this node's caller's terminal: a
// name and a city in USERON.BBS, another node's activity file and an online
// message, each holding a clipboard write (OSC 52), a title set (OSC 0), a
// cursor position request (ESC [6n) and BELs. The real door on node 1 shows
// them on the who's-online screen and the message display; the caller's
// terminal (a headless xterm) must see nothing that acts: no title, no
// clipboard, no answer to a request, and what is left of the texts shows in
// its place on both screens. An activity file planted as a link to another
// file is not read through.
// Run as: node test_nodes_hostile.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { afterQuestion } from './chat_harness.mjs';
import { chatUp, rowText } from './host_dir.mjs';
import { PEOPLE, STATUS_TEXTS, anyRowHas, messageFile, nodeHost, noRowHas, whosOnlineShows, withNodes } from './nodes_harness.mjs';

const binary = process.argv[2];
const CTRL_O = '\x0f';
const ESC = '\x1b';
const BEL = '\x07';
// Generous: a bound on a hang on a loaded machine, not a speed test.
const DEADLINE_MS = 20000;

// Every control byte the door sent is a line end or one of its own
// sequences: ESC [, digits and semicolons, and a final letter it uses.
function strayControl(bytes) {
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (b === 13 || b === 10) continue;
    if (b === 27 && bytes[i + 1] === 0x5b) {
      let j = i + 2;
      while (j < bytes.length && ((bytes[j] >= 0x30 && bytes[j] <= 0x39) || bytes[j] === 0x3b)) j++;
      if (j < bytes.length && 'mHfJKABCDsu'.includes(String.fromCharCode(bytes[j]))) {
        i = j;
        continue;
      }
    }
    if (b < 32) {
      const around = bytes.subarray(Math.max(0, i - 30), i + 30).toString('latin1').replace(/[\x00-\x1f]/g, (c) => `^${String.fromCharCode(c.charCodeAt(0) + 64)}`);
      return `byte ${b} at offset ${i}: ...${around}...`;
    }
  }
  return null;
}

test("other callers' texts reach the caller's terminal as nothing that acts", { timeout: 180000 }, async () => {
  const hostileName = `Piet${ESC}]0;owned${BEL}`;
  const hostileCity = `${ESC}]52;c;b3du${BEL}Leiden${ESC}[6n`;
  const useron = [
    PEOPLE[0],
    { ...PEOPLE[1], Name: hostileName, City: hostileCity, Status: 3 },
    { ...PEOPLE[2], Status: 2 },
  ];
  const h = nodeHost(binary, { nodes: [1], useron });
  fs.writeFileSync(h.activityFile(2), `${BEL}${ESC}]0;title${BEL}Busy${ESC}[6n\r\n`, 'latin1');
  const secret = path.join(h.root, 'SECRET.TXT');
  fs.writeFileSync(secret, 'TOP SECRET LINE\r\n', 'latin1');
  fs.symlinkSync(secret, h.activityFile(3));
  try {
    await withNodes(binary, h, [1], async ([one]) => {
      // What the caller's terminal does with what it is sent.
      const titles = [];
      const clipboard = [];
      const replies = [];
      const term = one.view.term;
      term.onTitleChange((title) => titles.push(title));
      term.parser.registerOscHandler(52, (data) => {
        clipboard.push(data);
        return true;
      });
      term.onData((data) => replies.push(data));
      const nothingActed = async (when) => {
        await one.view.feed();
        assert.deepEqual(titles, [], `${when}: the caller's title was set`);
        assert.deepEqual(clipboard, [], `${when}: the caller's clipboard was written`);
        assert.deepEqual(replies, [], `${when}: the caller's terminal answered a request`);
        assert.equal(strayControl(afterQuestion(one.bytes())), null, `${when}: a control byte reached the caller`);
      };

      await one.waitBoth('the chat', chatUp(), DEADLINE_MS);
      // The door's own question before its first screen (the character
      // set) has been answered; what counts is what comes after.
      replies.length = 0;
      one.run.caller.send(CTRL_O);
      const slots = [
        { rec: PEOPLE[0], activity: ", LOOKING WHO'S ONLINE" },
        { rec: { ...useron[1], Name: 'Piet]0;owned', City: ']52;c;b3duLeiden[6n' }, activity: ']0;titleBusy[6n' },
        // The link is no activity file: the node's status shows instead.
        { rec: useron[2], activity: STATUS_TEXTS[2] },
      ];
      await one.waitBoth("the who's-online screen", [whosOnlineShows(slots), noRowHas('SECRET')], DEADLINE_MS);
      await nothingActed("who's online");
      one.run.caller.send(ESC);
      await one.waitBoth('the chat again', chatUp(), DEADLINE_MS);

      // A message from node 2, written whole and then put in place.
      const message = `2\x08MESSAGE FROM ${hostileName} AT NODE 2\r\n\r\n@X0E${ESC}]52;c;b3duZWQ=${BEL}hello${ESC}[6n${BEL}\r\n`;
      const writing = `${messageFile(h, 1)}.writing`;
      fs.writeFileSync(writing, message, 'latin1');
      fs.renameSync(writing, messageFile(h, 1));
      const shown = ['MESSAGE FROM Piet]0;owned AT NODE 2', '', ']52;c;b3duZWQ=hello[6n'];
      const { local, remote } = await one.waitBoth('the message', [anyRowHas('Online message recieved'), (s) => {
        for (let i = 0; i < shown.length; i++) {
          if (rowText(s, i + 3) !== shown[i]) return `row ${i + 3} reads |${rowText(s, i + 3)}|, expected |${shown[i]}|`;
        }
        return true;
      }], DEADLINE_MS);
      for (const [side, s] of [['sysop', local], ['caller', remote]]) assert.equal(s.cell(5, 15).fg, 14, `${side}: the message's colour code`);
      await nothingActed('the message');
      one.run.caller.send('C');
      await one.waitBoth('the chat after the message', chatUp(), DEADLINE_MS);
      await nothingActed('after the message');
      assert.equal(fs.readFileSync(secret, 'latin1'), 'TOP SECRET LINE\r\n', 'the file behind the link changed');
      assert.ok(fs.lstatSync(h.activityFile(3)).isSymbolicLink(), 'the planted link was replaced');
    });
  } finally {
    h.remove();
  }
});
