// The real door on host directories whose files are missing, short, cut
// inside a record or full of garbage, and on records that carry hostile
// values: a missing or unreadable caller record or configuration gives its
// "\xFE" message and exit 0; everything else runs (or ends the way its
// values lead), never a crash, and what it reads back shows that no read
// went past a record.
// Run as: node test_host_broken.mjs <path to vexochat>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { CONFIG_SIZE, EXITINFO_SIZE, HostSystem, chatUp, onlyFieldsMoved, rowText, rowsRead, withDoor } from './host_dir.mjs';

const binary = process.argv[2];

const NO_EXITINFO = '■ Error EXITINFO.BBS not found, ARE U STUPID ?!';
const NO_CONFIG = '■ QOR-DOOR : Error CONFIG.RA not found halting!';
const TIME_UP_LINE = 'YOUR TIME IS UP! GOODBYE!!';

// Repeatable garbage.
function garbage(n, seed) {
  const out = Buffer.alloc(n);
  let s = seed >>> 0;
  for (let i = 0; i < n; i++) {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    out[i] = ((t ^ (t >>> 14)) >>> 0) & 255;
  }
  return out;
}

const ff = (n) => Buffer.alloc(n, 0xff);

// A picture in the door's directory whose first row shows what `codes`
// expand to, between brackets.
function picture(h, codes) {
  fs.writeFileSync(path.join(h.nodeDir(1), 'VC-CHAT.ANS'), `\x1b[2J\x1b[H[${codes}]\r\n`);
}

function cut(file, n) {
  fs.writeFileSync(file, fs.readFileSync(file).subarray(0, n));
}

// What each case leaves in place of a normal run:
//   fatal: the message in white on row 1, exit 0, and no write-back
//   runs: the chat comes up; `probe` (row 1, from a picture) reads as given;
//     the sysop ends it with ESC and the door exits with 0
//   ends: the door ends by itself with the screen `screen` and exit 0
const CASES = [
  { name: 'EXITINFO.BBS missing', mutate: (h) => fs.rmSync(h.exitinfo(1)), fatal: NO_EXITINFO },
  { name: 'EXITINFO.BBS empty', mutate: (h) => fs.writeFileSync(h.exitinfo(1), ''), fatal: NO_EXITINFO },
  { name: 'EXITINFO.BBS one byte short of its record', mutate: (h) => cut(h.exitinfo(1), EXITINFO_SIZE - 1), fatal: NO_EXITINFO },
  {
    name: 'EXITINFO.BBS a directory',
    mutate: (h) => {
      fs.rmSync(h.exitinfo(1));
      fs.mkdirSync(h.exitinfo(1));
    },
    fatal: NO_EXITINFO,
  },
  {
    name: 'EXITINFO.BBS with garbage after its record: the record is read and written back alone',
    mutate: (h) => fs.appendFileSync(h.exitinfo(1), garbage(500, 1)),
    runs: true,
    after(h, before) {
      const after = fs.readFileSync(h.exitinfo(1));
      assert.equal(onlyFieldsMoved(before.subarray(0, EXITINFO_SIZE), after), true);
    },
  },
  {
    // Every text's length byte says 255, every number is at its top:
    // TimeLeft reads as -1 minutes, so the first check finds the time up.
    name: 'EXITINFO.BBS all 0xFF bytes',
    mutate: (h) => fs.writeFileSync(h.exitinfo(1), ff(EXITINFO_SIZE)),
    ends: rowsRead([TIME_UP_LINE], { fg: 12 }),
  },
  {
    name: 'EXITINFO.BBS random bytes, with an hour left',
    mutate: (h) => {
      fs.writeFileSync(h.exitinfo(1), garbage(EXITINFO_SIZE, 2));
      h.setExitinfo(1, { TimeLeft: 60 });
    },
    runs: true,
  },
  {
    name: 'CONFIG.RA missing from both the door and the host directory',
    mutate: (h) => fs.rmSync(h.config()),
    fatal: NO_CONFIG,
  },
  { name: 'CONFIG.RA short of its record', mutate: (h) => cut(h.config(), 6000), fatal: NO_CONFIG },
  {
    name: "a short CONFIG.RA in the door's directory: the host directory's whole one is read",
    mutate: (h) => fs.writeFileSync(path.join(h.nodeDir(1), 'CONFIG.RA'), fs.readFileSync(h.config()).subarray(0, 100)),
    runs: true,
    screen: (s) => (s.text(3, 18, 20).trim() === 'Sam Sysop' ? true : `row 3 reads |${s.text(3)}|`),
  },
  {
    name: "a whole CONFIG.RA in the door's directory wins over the host directory's",
    mutate: (h) => {
      const own = path.join(h.nodeDir(1), 'CONFIG.RA');
      fs.copyFileSync(h.config(), own);
      h.tool.update('config', own, { SysopName: 'Door Dir Sysop' });
    },
    runs: true,
    screen: (s) => (s.text(3, 18, 20).trim() === 'Door Dir Sysop' ? true : `row 3 reads |${s.text(3)}|`),
  },
  {
    // The sysop's name, 35 bytes of 255, is centred in its 20 columns.
    name: 'CONFIG.RA all 0xFF bytes',
    mutate: (h) => fs.writeFileSync(h.config(), ff(CONFIG_SIZE)),
    runs: true,
    screen: (s) => (s.text(3, 18, 20) === '\u00a0'.repeat(20) ? true : `row 3 reads |${s.text(3)}|`),
  },
  {
    name: 'CONFIG.RA random bytes, with a timeout of five minutes',
    mutate: (h) => {
      fs.writeFileSync(h.config(), garbage(CONFIG_SIZE, 3));
      h.setConfig({ InactivityTimeout: 300 });
    },
    runs: true,
  },
  {
    // Without limits the day's allowance is the host's: 15 used + 75 left.
    name: 'LIMITS.RA missing: the time used is banked against what the host gave',
    mutate: (h) => fs.rmSync(path.join(h.ra, 'LIMITS.RA')),
    runs: true,
    after: (h) => assert.equal(h.readExitinfo(1).TimeUsed, '15'),
  },
  {
    name: "LIMITS.RA cut inside the record after the caller's level",
    mutate: (h) => cut(path.join(h.ra, 'LIMITS.RA'), 200),
    runs: true,
    after: (h) => assert.equal(h.readExitinfo(1).TimeUsed, '15'),
  },
  {
    // The first record's level is above the caller's: no record applies.
    name: 'LIMITS.RA all 0xFF bytes',
    mutate: (h) => fs.writeFileSync(path.join(h.ra, 'LIMITS.RA'), ff(240)),
    runs: true,
    after: (h) => assert.equal(h.readExitinfo(1).TimeUsed, '15'),
  },
  {
    name: 'area files: an index past its record file, a record file cut short, an index missing',
    mutate: (h) => {
      const ra = (f) => path.join(h.ra, f);
      h.tool.build('rdx', '60000\n', ra('files.rdx'));
      h.tool.build('files-area', [{ FileAreaName: 'Uploads' }], ra('files.RA'));
      h.tool.build('fgroup', [{ FileGroupName: 'All files' }], ra('FGROUPS.RA'));
      cut(ra('FGROUPS.RA'), 100);
      h.tool.build('rdx', '2\n', ra('MESSAGES.RDX'));
      h.tool.build('msg-area', [{ MsgAreaName: 'Netmail' }, { MsgAreaName: 'Local Chatter' }], ra('MESSAGES.RA'));
      h.tool.build('mgroup', [{ MsgGroupName: 'Main' }], ra('MGROUPS.RA'));
      picture(h, '@FILEAREA@|@CONFNAME@|@MSGAREA@|@MSGGROUP@');
    },
    runs: true,
    probe: '[||Local Chatter|Main]',
  },
  {
    name: 'area files full of garbage',
    mutate: (h) => {
      for (const [f, n, seed] of [['files.rdx', 7, 4], ['files.RA', 300, 5], ['FGROUP.RDX', 2, 6], ['FGROUPS.RA', 153, 7], ['MESSAGES.RDX', 1, 8], ['MESSAGES.RA', 224, 9], ['MGROUPS.RA', 152, 10]]) {
        fs.writeFileSync(path.join(h.ra, f), garbage(n, seed));
      }
      picture(h, '@FILEAREA@|@CONFNAME@|@MSGAREA@|@MSGGROUP@');
    },
    runs: true,
  },
  {
    name: 'QORRUN.CFG cut short: made anew with twenty empty entries',
    mutate: (h) => fs.writeFileSync(path.join(h.ra, 'QORRUN.CFG'), garbage(100, 11)),
    runs: true,
    after: (h) => assert.deepEqual(fs.readFileSync(path.join(h.ra, 'QORRUN.CFG')), Buffer.alloc(1600)),
  },
  {
    name: "USERON.BBS of one whole record and a cut one: the whole one's slot is shown",
    mutate: (h) => {
      const f = path.join(h.ra, 'USERON.BBS');
      h.tool.build('useron', [{ Name: 'Only Whole', City: 'Gouda' }, { Name: 'Cut Off', City: 'Delft' }], f);
      cut(f, 214 + 100);
      picture(h, '@USERON1NAME@ @USERON1CITY@');
    },
    runs: true,
    probe: '[Only Whole Gouda]',
  },
  {
    // Nothing in USERON.BBS can open: every load gives up after its
    // bounded attempts, and the chat still comes up and answers keys.
    name: 'USERON.BBS that cannot be opened (a directory of that name) with who\'s-on codes in the picture',
    mutate: (h) => {
      fs.rmSync(path.join(h.ra, 'USERON.BBS'));
      fs.mkdirSync(path.join(h.ra, 'USERON.BBS'));
      picture(h, '@USERON1NAME@');
    },
    runs: true,
  },
  {
    // A link in the record's place (planted, or a host's): the record is
    // read through it, but written back as a file of its own in the link's
    // place; the file behind the link is never written.
    name: 'EXITINFO.BBS a link to the record in another directory',
    mutate: (h) => {
      const real = path.join(h.root, 'EXITINFO.node1');
      fs.renameSync(h.exitinfo(1), real);
      fs.symlinkSync(real, h.exitinfo(1));
    },
    runs: true,
    after(h, before) {
      assert.ok(fs.lstatSync(h.exitinfo(1)).isFile(), 'the link is still there');
      assert.equal(onlyFieldsMoved(before, fs.readFileSync(h.exitinfo(1))), true);
      assert.deepEqual(fs.readFileSync(path.join(h.root, 'EXITINFO.node1')), before, 'the file behind the link was written');
    },
  },
  {
    // Names as a DOS host writes them are found in whatever case the files
    // have, and the record goes back under its own name.
    name: 'exitinfo.bbs, config.ra and limits.ra in lower case',
    mutate: (h) => {
      fs.renameSync(h.exitinfo(1), path.join(h.nodeDir(1), 'exitinfo.bbs'));
      fs.renameSync(h.config(), path.join(h.ra, 'config.ra'));
      fs.renameSync(path.join(h.ra, 'LIMITS.RA'), path.join(h.ra, 'limits.ra'));
    },
    runs: true,
    screen: (s) => (s.text(3, 18, 20).trim() === 'Sam Sysop' ? true : `row 3 reads |${s.text(3)}|`),
    after(h) {
      assert.deepEqual(fs.readdirSync(h.nodeDir(1)).sort(), ['exitinfo.bbs'], 'the door directory');
      const rec = h.tool.read('exitinfo', path.join(h.nodeDir(1), 'exitinfo.bbs'));
      assert.equal(rec.TimeUsed, '15');
    },
  },
  {
    // RA as a DOS host sets it: a drive letter (mapped to the system's
    // root) and a closing backslash.
    name: 'RA of "C:\\ra\\" with drive C mapped: the host directory is found through it',
    ra: 'C:\\ra\\',
    env: (h) => ({ VEXOCHAT_DRIVE_C: h.root }),
    mutate: (h) => picture(h, '@USERON1NAME@ @USERON3NAME@'),
    runs: true,
    probe: '[Jan Jansen Marta Kowalski]',
    screen: (s) => (s.text(3, 18, 20).trim() === 'Sam Sysop' ? true : `row 3 reads |${s.text(3)}|`),
  },
  {
    // Codes that act stay inert in values that come from a caller: a name
    // in USERON.BBS and a handle in the record.
    name: 'a caller whose handle and whose name on another node read "@QORCLIK@" is not hung up when the picture shows them',
    mutate: (h) => {
      h.tool.update('useron', path.join(h.ra, 'USERON.BBS'), [{ Name: '@QORCLIK@' }]);
      h.setExitinfo(1, { Handle: '@QORCLIK@' });
      picture(h, '@USERON1NAME@ @HANDLE@');
    },
    runs: true,
    probe: '[@QORCLIK@ @QORCLIK@]',
    after: (h) => assert.ok(!h.logText().includes('hanging up'), `the log shows a hang-up:\n${h.logText()}`),
  },
];

for (const c of CASES) {
  test(c.name, { timeout: 60000 }, async () => {
    const h = HostSystem.create(binary);
    try {
      c.mutate(h);
      const before = fs.existsSync(h.exitinfo(1)) && fs.statSync(h.exitinfo(1)).isFile() ? fs.readFileSync(h.exitinfo(1)) : null;
      await withDoor({ binary, cwd: h.nodeDir(1), ra: c.ra ?? h.ra, env: c.env ? c.env(h) : {} }, async (run) => {
        if (c.fatal) {
          // A start that fails is no session: exit code 1.
          assert.equal(await run.waitExit(), 1, `exit code\n${run.describe()}`);
          await run.waitLocal('the message', rowsRead([c.fatal], { fg: 15 }));
          // The records are let go unwritten: the host's file stays as it was.
          if (before) assert.deepEqual(fs.readFileSync(h.exitinfo(1)), before, 'EXITINFO.BBS changed');
          assert.equal(h.logText(), '', 'the log');
        } else if (c.ends) {
          assert.equal(await run.waitExit(), 0, `exit code\n${run.describe()}`);
          await run.waitLocal('the last screen', c.ends);
        } else {
          await run.waitLocal('the chat', (s) => {
            for (const check of [chatUp(), c.screen ?? (() => true)]) {
              const r = check(s);
              if (r !== true) return r;
            }
            if (c.probe !== undefined && rowText(s, 1) !== c.probe) return `row 1 reads |${rowText(s, 1)}|, expected |${c.probe}|`;
            return true;
          });
          // Still answering: the caller's keys reach the caller's window.
          run.caller.send('ok?');
          await run.waitLocal("the caller's text", (s) => (s.text(15, 32, 3) === 'ok?' ? true : `row 15 reads |${s.text(15)}|`));
          run.pane.key('Escape');
          assert.equal(await run.waitExit(), 0, `exit code\n${run.describe()}`);
        }
        const leftovers = fs.readdirSync(h.nodeDir(1)).filter((f) => /\.tmp|~$/.test(f));
        assert.deepEqual(leftovers, [], 'temporary files left in the door directory');
        if (c.after) c.after(h, before);
      });
    } finally {
      h.remove();
    }
  });
}
