// The split-screen chat with a caller whose terminal speaks UTF-8
// (VEXOCHAT_CHARSET=utf8): every chat scenario with both screens compared
// cell by cell, and what only a UTF-8 caller meets: accented letters and the
// PC's Greek typed in UTF-8 (alpha is code page 437's 224, which must not be
// read as the Insert key), a character with no code page 437 form, UTF-8 cut
// between two writes, the closing wipe, and on a host system with other
// nodes the who's-online screen and the chat restored after it.
// Run as: node test_chat_utf8.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { CALLER, SYSOP, TITLE_DEADLINE_MS, all, describeDiffs, diffScreens, textAt, titleBarDrawn, withChat } from './chat_harness.mjs';
import { creditLine, registerScenarios, scenarios } from './chat_scenarios.mjs';
import { chatUp } from './host_dir.mjs';
import { PEOPLE, anyRowHas, nodeHost, withNodes } from './nodes_harness.mjs';

const binary = process.argv[2];

registerScenarios('tcp', scenarios, { charset: 'utf8' });

const GOODBYE = "■ Don't Be So Vexo Next Time";

test('tcp, a UTF-8 caller: letters beyond ASCII both ways, then the wipe', { timeout: 120000 }, async () => {
  await withChat(binary, { link: 'tcp', charset: 'utf8' }, async (s) => {
    await s.expectAlike('the chat screen', titleBarDrawn(), { deadlineMs: TITLE_DEADLINE_MS });

    // é, α (224), ß, a box corner, the euro sign and an ellipsis, which
    // code page 437 lacks but has look-alikes of, and a snowman, which it
    // has none of; then é cut in two between writes.
    s.callerSide.type('é α ß ╔ €… ☃');
    s.caller.send(Buffer.from([0xc3]));
    await delay(10);
    s.caller.send(Buffer.from([0xa9]));
    await s.expectAlike("the caller's letters", textAt(CALLER.top, CALLER.left, 'é α ß ╔ E... ?é', { fg: CALLER.colour }));
    const sent = s.caller.bytes();
    assert.ok(sent.includes(Buffer.from('é α ß ╔ E... ?é', 'utf8')), "the caller's letters went back to it in UTF-8");
    assert.ok(!sent.includes(Buffer.from([0x82])), 'a code page 437 byte reached the UTF-8 caller');

    // The sysop types on the local keyboard; the caller sees it in UTF-8.
    s.sysop.type('Grüße ½');
    await s.expectAlike("the sysop's letters", textAt(SYSOP.top, SYSOP.left, 'Grüße ½', { fg: SYSOP.colour }));

    // ESC ends the chat: the wipe, the credit line and the goodbye alike.
    s.callerSide.key('Escape');
    await s.expectAlike('the wipe and the goodbye', all(creditLine(), textAt(2, 1, GOODBYE, { fg: 7 })));
    assert.equal(await s.waitExit(), 0);
  });
});

// Both screens cell by cell, rows 1 to 24, besides the checks.
function alike(...checks) {
  return (local, remote) => {
    for (const [side, screen] of [['sysop', local], ['caller', remote]]) {
      for (const c of checks) {
        const r = c(screen);
        if (r !== true) return `${side}'s screen: ${r}`;
      }
    }
    const diffs = diffScreens(local, remote);
    return diffs.length === 0 ? true : describeDiffs(diffs, local, remote);
  };
}

test("a UTF-8 caller on a host system: who's online drawn alike, and the chat restored alike after it", { timeout: 120000 }, async () => {
  // 0x81 is code page 437's ü.
  const useron = [PEOPLE[0], { ...PEOPLE[1], City: 'Z\x81rich' }, PEOPLE[2]];
  const h = nodeHost(binary, { nodes: [1], useron });
  try {
    await withNodes(binary, h, [1], async ([one]) => {
      await one.waitBoth('the chat', chatUp());
      one.run.caller.send(Buffer.from('Grüße', 'utf8'));
      const typed = textAt(CALLER.top, CALLER.left, 'Grüße', { fg: CALLER.colour });
      await one.waitScreens("the caller's letters", alike(typed));
      one.run.caller.send('\x0f');
      await one.waitScreens("who's online", alike(anyRowHas('Node 1'), anyRowHas('Zürich')));
      one.run.caller.send('\x1b');
      await one.waitScreens("the chat restored after who's online", alike(chatUp(), typed));
      const sent = Buffer.concat(one.run.caller.chunks.map((c) => c.bytes));
      assert.ok(sent.includes(Buffer.from('┌', 'utf8')), "the frames reached the caller in UTF-8");
      assert.ok(!sent.includes(Buffer.from([0xda])), 'a code page 437 frame byte reached the UTF-8 caller');
    }, { env: { VEXOCHAT_CHARSET: 'utf8' }, charset: 'utf8' });
  } finally {
    h.remove();
  }
});
