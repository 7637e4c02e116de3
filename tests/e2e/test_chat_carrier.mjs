// The caller hangs up in the middle of the chat: the door reports the lost
// carrier on the local screen only, ends with exit code 0 and hands the
// terminal back as it found it. Over every link.
// Run as: node test_chat_carrier.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { CALLER, DEFAULT_DEADLINE_MS, LINKS, SYSOP, blankElsewhere, textAt, withChat } from './chat_harness.mjs';

const binary = process.argv[2];

// The report, rows 1 to 4 in white, for /B38400 /P1 /N1.
const REPORT = ['■ Error Carrier Lost', '■ Port 1', '■ Speed 38400', '■ Node 1'];

const CASES = [
  {
    // The loss may show only at the door's next output: the sysop goes on,
    // pressing Enter now and then as a person would who has not noticed yet
    // (Enter, so that a key that reaches the terminal after the door has
    // handed it back echoes as nothing visible).
    what: 'while idle; the sysop goes on',
    async hangUp(s) {
      s.caller.hangUp();
      const end = Date.now() + DEFAULT_DEADLINE_MS;
      while (s.exitCode() === null && Date.now() < end) {
        s.sysop.key('Enter');
        await delay(200);
      }
    },
  },
  {
    // The bytes sent before the hang-up are read and drawn; drawing them
    // finds the carrier gone.
    what: 'right after typing',
    async hangUp(s) {
      s.callerSide.type('last words');
      s.caller.hangUp();
    },
  },
  {
    // Enter on the bottom row makes the door copy the whole window to a line
    // that is no longer there.
    what: 'while the door redraws a scrolling window',
    async hangUp(s) {
      s.callerSide.type('1\r2\r3\r4\r5\r6\r7\r8\r9\r10');
      s.caller.hangUp();
    },
  },
];

for (const link of LINKS) {
  for (const c of CASES) {
    test(`${link}: the caller hangs up ${c.what}`, { timeout: 120000 }, async () => {
      await withChat(binary, { link }, async (s) => {
        s.sysop.type('talking');
        s.callerSide.type('me too');
        await s.expectAlike('the chat going on', [
          textAt(SYSOP.top, SYSOP.left, 'talking', { fg: SYSOP.colour }),
          textAt(CALLER.top, CALLER.left, 'me too', { fg: CALLER.colour }),
        ]);
        await c.hangUp(s);
        assert.equal(await s.waitExit(), 0, `exit code\n${s.describeLocal()}`);
        // The terminal's normal screen shows the door's last local screen.
        await s.waitFor('the carrier report on the local screen', ({ local }) => {
          for (let i = 0; i < REPORT.length; i++) {
            const r = textAt(i + 1, 1, REPORT[i], { fg: 15 })(local);
            if (r !== true) return r;
          }
          return blankElsewhere([5, 24])(local);
        });
        assert.equal(s.terminalRestored(), true);
      });
    });
  }
}
