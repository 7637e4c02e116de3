// The door's supervision in a real host directory, with the real binary and
// short limits from the host's own files: the inactivity watchdog, time up
// with and without the sysop's Backspace, a caller who drops while nobody
// types, and the hang-up on a line where DTR takes the carrier (tcp) and on
// a pty, where no modem hears its commands and dropping DTR is the whole
// hang-up. Each run ends with exit code 0 and the caller's record written
// back, only its time fields moved.
// Run as: node test_host_supervision.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { HostSystem, loggedBetween, minutesBetween, onlyFieldsMoved, parseLog, rowText, rowsRead, showsText, withDoor } from './host_dir.mjs';

const binary = process.argv[2];

// The door asks the caller's terminal its character set before the first
// screen; this caller does not answer.
const CHARSET = "QOR-DOOR :  caller's terminal: code page 437 (no answer)";
const STARTED = [CHARSET, 'VexoChat Started!', 'VexoChat: Sysop Initiated Chat', 'Chat Started!'];
const INACTIVITY = 'QOR-DOOR :  user inactivety whatchdoc';
const TIME_UP = 'QOR-DOOR :  time up!';
const HANG_UP = 'QOR-DOOR :  hanging up now';
const DOWN = 'VexoChat Down ;-(';
const LOST = 'QOR-DOOR, USER LOST CARRIER!';
const LOST_LOGGED = 'QOR-DOOR :  user lost carrier';
const TIME_UP_LINE = 'YOUR TIME IS UP! GOODBYE!!';

// The carrier-loss report for /B38400 /P1 /N1, white, rows 1 to 4.
const REPORT = ['■ Error Carrier Lost', '■ Port 1', '■ Speed 38400', '■ Node 1'];

function reportShown(screen) {
  const r = rowsRead(REPORT, { fg: 15 })(screen);
  if (r !== true) return r;
  for (let row = 5; row <= 25; row++) if (rowText(screen, row) !== '') return `row ${row} is not blank: |${rowText(screen, row)}|`;
  return true;
}

function count(buf, needle) {
  let n = 0;
  for (let i = buf.indexOf(needle); i >= 0; i = buf.indexOf(needle, i + needle.length)) n++;
  return n;
}

// The sample caller has 75 minutes left of a 90-minute day (15 used).
const CASES = [
  {
    name: 'tcp: no input for the timeout: the watchdog hangs up, DTR closes the connection, and the next output ends the door through the carrier-loss report',
    link: 'tcp',
    config: { InactivityTimeout: 2 },
    async drive(run) {
      return run.waitExit();
    },
    check(run) {
      // At least a second passes (the timeout counts whole seconds); the
      // upper bound leaves room for a loaded machine and is still far below
      // the configured timeout that the door would otherwise keep.
      const ran = run.exitedAt - run.startedAt;
      assert.ok(ran >= 1000 && ran < 15000, `the door ended ${ran} ms after its start with a timeout of 2 s`);
      assert.ok(run.caller.endedAt, 'the caller never saw the connection end');
      assert.equal(count(run.caller.bytes(), '+++'), 0, 'modem commands went out on a line whose carrier had gone');
      assert.ok(!run.caller.bytes().includes('WAKE UP!'), '"WAKE UP!" reached a caller who was hung up');
    },
    screen: reportShown,
    log: [...STARTED, INACTIVITY, HANG_UP],
    activity: `${LOST}\r\n`,
    record: { TimeLeft: 75, TimeUsed: 15 },
  },
  {
    // Keys from either side start the count again; the watchdog acts only
    // once both have been quiet for the timeout.
    name: 'tcp: keys of the caller and then of the sysop keep the watchdog away; it acts once both are quiet',
    link: 'tcp',
    config: { InactivityTimeout: 3 },
    async drive(run) {
      for (const side of ['caller', 'sysop']) {
        for (let i = 0; i < 7; i++) {
          if (side === 'caller') run.caller.send('a');
          else run.pane.type('b');
          run.lastKeyAt = Date.now();
          await delay(700);
          assert.equal(run.exitCode(), null, `the door ended while the ${side} was typing\n${run.describe()}`);
        }
      }
      return run.waitExit();
    },
    check(run) {
      const quiet = run.exitedAt - run.lastKeyAt;
      assert.ok(quiet >= 2000 && quiet < 15000, `the watchdog acted ${Math.round(quiet)} ms after the last key, with a timeout of 3 s`);
    },
    screen: reportShown,
    log: [...STARTED, INACTIVITY, HANG_UP],
    activity: `${LOST}\r\n`,
    record: { TimeLeft: 75, TimeUsed: 15 },
  },
  {
    name: 'tcp: time up at the first check: the time-up line, then the hang-up; nothing more is written',
    link: 'tcp',
    exitinfo: { TimeLeft: 0, TimeUsed: 90 },
    async drive(run) {
      return run.waitExit();
    },
    check(run) {
      const got = run.caller.bytes();
      assert.ok(got.includes(`\x1b[1;31m${TIME_UP_LINE}\r\n`), 'the caller did not get the time-up line in light red');
      assert.ok(run.caller.endedAt, 'the caller never saw the connection end');
      assert.equal(count(got, '+++'), 0, 'modem commands went out on a line whose carrier had gone');
    },
    screen: rowsRead([TIME_UP_LINE], { fg: 12 }),
    log: [...STARTED, TIME_UP, HANG_UP],
    activity: '',
    record: { TimeLeft: 0, TimeUsed: 90 },
  },
  {
    name: 'tcp: time up with a sysop key typed ahead that is not Backspace: the key is read and the caller is hung up',
    link: 'tcp',
    exitinfo: { TimeLeft: 0, TimeUsed: 90 },
    typeAhead: ['x'],
    async drive(run) {
      return run.waitExit();
    },
    check(run) {
      assert.ok(run.caller.endedAt, 'the caller never saw the connection end');
    },
    screen: rowsRead([TIME_UP_LINE], { fg: 12 }),
    log: [...STARTED, TIME_UP, HANG_UP],
    activity: '',
    record: { TimeLeft: 0, TimeUsed: 90 },
  },
  {
    name: "tcp: time up with the sysop's Backspace typed ahead: half an hour more, the keys after it are dropped, the chat goes on",
    link: 'tcp',
    exitinfo: { TimeLeft: 0, TimeUsed: 90 },
    typeAhead: ['a', 'BSpace', 'b'],
    async drive(run) {
      await run.waitLocal('the time-up line', rowsRead([TIME_UP_LINE], { fg: 12 }));
      // The caller's keys are read again only once the grant is made; a
      // sysop key typed before that would be dropped with "b".
      run.caller.send('still here');
      await run.waitLocal("the caller's text after the grant", (s) => (s.text(15, 32, 10) === 'still here' ? true : `row 15 reads |${s.text(15)}|`));
      run.pane.type('Z');
      // "a" went before the grant and "b" after it: neither reaches the window.
      await run.waitLocal("the sysop's text after the grant", (s) => (s.text(4, 2, 2) === 'Z ' ? true : `row 4 reads |${s.text(4)}|`));
      assert.equal(run.caller.endedAt, undefined, 'the connection ended although the sysop granted more time');
      run.pane.key('Escape');
      return run.waitExit();
    },
    check() {},
    screen: showsText("■ Don't Be So Vexo Next Time"),
    log: [...STARTED, TIME_UP, DOWN],
    activity: '',
    record: { TimeLeft: 30, TimeUsed: 60 },
  },
  ...[
    // Within about a second on a quiet machine; the bounds leave room for a
    // loaded one and stay far below the watchdog's five minutes.
    ['tcp', 10000],
    // socat lets the pty go half a second after the caller's end.
    ['serial', 10500],
  ].map(([link, withinMs]) => ({
    name: `${link}: the caller drops while nobody types: the report within about a second, the activity file written and then removed`,
    link,
    async drive(run) {
      await run.waitLocal('the chat', (s) => (s.text(23, 44, 20).trim() === 'Jan Jansen' ? true : `row 23 reads |${s.text(23)}|`));
      run.caller.hangUp();
      return run.waitExit();
    },
    check(run) {
      const took = run.exitedAt - run.caller.hungUpAt;
      assert.ok(took < withinMs, `the door ended ${Math.round(took)} ms after the caller dropped`);
    },
    screen: reportShown,
    log: [...STARTED, LOST_LOGGED],
    activity: `${LOST}\r\n`,
    record: { TimeLeft: 75, TimeUsed: 15 },
  })),
  {
    // A pty has no modem to hear "+++" and "ATH0": dropping DTR is the
    // hang-up itself, and the door ends at once, as on tcp.
    name: 'serial over a pty: the watchdog hangs up by dropping DTR alone: no modem commands, the door ends at once',
    link: 'serial',
    config: { InactivityTimeout: 2 },
    async drive(run) {
      return run.waitExit(10000);
    },
    check(run) {
      // Well short of the 24 s that the modem's seven rounds take.
      const ran = run.exitedAt - run.startedAt;
      assert.ok(ran >= 1000 && ran < 15000, `the door ended ${ran} ms after its start with a timeout of 2 s`);
      assert.equal(count(run.caller.bytes(), '+++'), 0, 'modem commands went out on a line without a modem');
      assert.ok(!run.caller.bytes().includes('WAKE UP!'), '"WAKE UP!" reached a caller who was hung up');
    },
    screen: reportShown,
    log: [...STARTED, INACTIVITY, HANG_UP],
    activity: `${LOST}\r\n`,
    record: { TimeLeft: 75, TimeUsed: 15 },
  },
  ...[
    ['no input for the timeout', { InactivityTimeout: 2 }, { DoorBaud: 0 }, INACTIVITY, { TimeLeft: 75, TimeUsed: 15 }],
    ['time up', {}, { DoorBaud: 0, TimeLeft: 0, TimeUsed: 90 }, TIME_UP, { TimeLeft: 0, TimeUsed: 90 }],
  ].map(([what, config, exitinfo, logged, record]) => ({
    // No line to drop: the hang-up writes the record back and leaves the
    // host's hang-up key for it.
    name: `local session, ${what}: the hang-up writes the record back and tells the sysop about ALT-H`,
    link: 'local',
    args: ['/B0', '/P0', '/N1'],
    config,
    exitinfo,
    async drive(run) {
      return run.waitExit();
    },
    check() {},
    screen: rowsRead(['ALT-H STUFFED IN KEYBOARD BUFFER', 'THIS MAY NOT WORK ON EVERY PC/RA VERSION']),
    // A local session asks no terminal anything.
    log: [...STARTED.slice(1), logged, HANG_UP],
    activity: '',
    record,
  })),
];

for (const c of CASES) {
  test(c.name, { timeout: 90000 }, async () => {
    const h = HostSystem.create(binary, { config: { InactivityTimeout: 300, ...(c.config ?? {}) }, exitinfo: c.exitinfo ?? {} });
    try {
      const before = fs.readFileSync(h.exitinfo(1));
      // A stale activity file of an earlier run, with a second name: the
      // door writes the file in place and removes only its own name, so
      // what it wrote stays readable through the other.
      fs.writeFileSync(h.activityFile(1), '');
      const kept = path.join(h.root, 'activity-kept');
      fs.linkSync(h.activityFile(1), kept);

      const start = new Date();
      await withDoor({ binary, cwd: h.nodeDir(1), ra: h.ra, link: c.link, args: c.args, typeAhead: c.typeAhead ?? [] }, async (run) => {
        const rc = await c.drive(run);
        const end = new Date();
        assert.equal(rc, 0, `exit code\n${run.describe()}`);
        await run.waitLocal('the last screen', c.screen);
        c.check(run);

        const lines = parseLog(h.logText());
        assert.deepEqual(lines.map((l) => `${l.nodeText} ${l.text}`), c.log.map((t) => `RA01 ${t}`), 'the event log');
        for (const l of lines) assert.equal(loggedBetween(l, start, end), true);
        assert.equal(fs.readFileSync(kept, 'latin1'), c.activity, 'what the door wrote to its activity file');
        assert.ok(!fs.existsSync(h.activityFile(1)), 'the activity file is still there after the door ended');

        const after = fs.readFileSync(h.exitinfo(1));
        assert.equal(onlyFieldsMoved(before, after), true);
        const rec = h.readExitinfo(1);
        assert.deepEqual({ TimeLeft: Number(rec.TimeLeft), TimeUsed: Number(rec.TimeUsed) }, c.record, 'the time written back');
        assert.ok(minutesBetween(start, end).includes(rec.StampTime), `StampTime ${rec.StampTime} is not a time of the run`);
        assert.deepEqual(fs.readdirSync(h.nodeDir(1)), ['EXITINFO.BBS'], 'files left in the door directory');
      });
    } finally {
      h.remove();
    }
  });
}
