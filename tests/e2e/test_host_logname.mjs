// The event log's name from the host's configuration, with star codes in
// it: the node number picks a log per node, and a caller's first or last
// name put into the name cannot carry "\", "/", ":" or a name of dots into
// it, so no caller leads the log anywhere but where the sysop pointed it.
// Every case checks the whole host tree afterwards: the lines are in the
// one file expected and no other file was made or grew.
// Run as: node test_host_logname.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { HostSystem, chatUp, listFiles, parseLog, withDoor } from './host_dir.mjs';

const binary = process.argv[2];

// The door asks the caller's terminal its character set before the first
// screen; this caller does not answer.
const CHARSET = "QOR-DOOR :  caller's terminal: code page 437 (no answer)";
const LINES = [CHARSET, 'VexoChat Started!', 'VexoChat: Sysop Initiated Chat', 'Chat Started!', 'VexoChat Down ;-('];

// logName: the configured name, from the host's directory in DOS form.
// files: files made empty beforehand (relative to the system's root); the
// first is where the lines must go (null: nowhere), the rest are where an
// unchecked name would have led them.
const CASES = [
  {
    name: '*N on node 1',
    logName: (h) => `${h.dos(h.ra)}\\LOG*N.TXT`,
    files: ['ra/LOG1.TXT', 'ra/LOG01.TXT'],
    node: 1,
  },
  {
    name: '*N on node 12',
    logName: (h) => `${h.dos(h.ra)}\\LOG*N.TXT`,
    files: ['ra/LOG12.TXT', 'ra/LOG1.TXT'],
    node: 12,
  },
  {
    name: 'a first name of "..\\..\\trap" in *F',
    userName: '..\\..\\trap Jansen',
    logName: (h) => `${h.dos(h.ra)}\\logs\\*F.LOG`,
    files: ['ra/logs/.._.._trap.LOG', 'trap.LOG'],
  },
  {
    name: 'a first name of "../../trap" in *F',
    userName: '../../trap Jansen',
    logName: (h) => `${h.dos(h.ra)}\\logs\\*F.LOG`,
    files: ['ra/logs/.._.._trap.LOG', 'trap.LOG'],
  },
  {
    name: 'a first name of ".." in *F, used as a directory',
    userName: '.. Jansen',
    logName: (h) => `${h.dos(h.ra)}\\logs\\*F\\VEXO.LOG`,
    files: ['ra/logs/__/VEXO.LOG', 'ra/VEXO.LOG'],
  },
  {
    // "C:" would name the drive that VEXOCHAT_DRIVE_C maps.
    name: 'a last name of "C:trap" in *L',
    userName: 'Jan C:trap',
    logName: () => '*L.LOG',
    files: ['node1/C_trap.LOG', 'drive-c/trap.LOG'],
    driveC: true,
  },
  {
    // Unchecked, the name would be the root's \trap.LOG.
    name: 'a last name of "\\trap" in *L, as the start of the name',
    userName: 'Jan \\trap',
    logName: () => '*L.LOG',
    files: ['node1/_trap.LOG'],
  },
  {
    // A star code in a name is no star code: unchecked, "*C" would become
    // the command interpreter's path, here one that climbs out.
    name: 'a first name of "*C" in *F',
    userName: '*C Jansen',
    logName: (h) => `${h.dos(h.ra)}\\logs\\*F.LOG`,
    files: ['ra/logs/_C.LOG', 'trap.LOG'],
    env: { COMSPEC: '..\\..\\trap' },
  },
  {
    name: 'a log name that is a directory',
    logName: (h) => `${h.dos(h.ra)}\\LOGS.DIR`,
    dirs: ['ra/LOGS.DIR'],
    files: [null],
  },
  {
    // A log nobody reads cannot be opened, like a missing one: the line is
    // lost and the door goes on, rather than waiting in the open for ever.
    name: 'a log name that is a named pipe nobody reads',
    logName: (h) => `${h.dos(h.ra)}\\PIPE.LOG`,
    fifos: ['ra/PIPE.LOG'],
    files: [null],
  },
  {
    name: 'a log file that does not exist is not made',
    logName: (h) => `${h.dos(h.ra)}\\NOSUCH.LOG`,
    files: [null],
  },
];

for (const c of CASES) {
  test(`log name: ${c.name}`, { timeout: 60000 }, async () => {
    const h = HostSystem.create(binary, {
      exitinfo: c.userName ? { UserName: c.userName } : {},
    });
    try {
      h.setConfig({ LogFileName: c.logName(h) });
      for (const d of c.dirs ?? []) fs.mkdirSync(path.join(h.root, d), { recursive: true });
      for (const f of c.fifos ?? []) execFileSync('mkfifo', [path.join(h.root, f)]);
      for (const f of c.files.filter(Boolean)) {
        fs.mkdirSync(path.dirname(path.join(h.root, f)), { recursive: true });
        fs.writeFileSync(path.join(h.root, f), '');
      }
      const env = { ...(c.env ?? {}) };
      if (c.driveC) {
        fs.mkdirSync(path.join(h.root, 'drive-c'), { recursive: true });
        env.VEXOCHAT_DRIVE_C = path.join(h.root, 'drive-c');
      }
      // The door makes QORRUN.CFG when the host has none: made here first.
      fs.writeFileSync(path.join(h.ra, 'QORRUN.CFG'), Buffer.alloc(1600));
      const before = listFiles(h.root);
      const node = c.node ?? 1;
      await withDoor({ binary, cwd: h.nodeDir(1), ra: h.ra, args: ['/B38400', '/P1', `/N${node}`], env }, async (run) => {
        await run.waitLocal('the chat', chatUp());
        run.pane.key('Escape');
        assert.equal(await run.waitExit(), 0, `exit code\n${run.describe()}`);
      });
      const target = c.files[0];
      const after = listFiles(h.root);
      const grown = Object.keys(after).filter((f) => after[f] !== before[f] && f !== 'node1/EXITINFO.BBS');
      assert.deepEqual(grown, target ? [target] : [], 'files made or grown by the run');
      if (target) {
        const nodeText = `RA${String(node).padStart(2, '0')}`;
        const lines = parseLog(fs.readFileSync(path.join(h.root, target), 'latin1'));
        assert.deepEqual(lines.map((l) => `${l.nodeText} ${l.text}`), LINES.map((t) => `${nodeText} ${t}`));
      }
    } finally {
      h.remove();
    }
  });
}
