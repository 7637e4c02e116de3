// The user editor end to end: the real door in a tmux pane, the caller on a
// TCP link. ALT-E opens the blue editor on the sysop's screen only; a text
// and a number are changed and saved, the chat comes back on both screens,
// and the caller record the door leaves (read with vexohost) holds both.
// Run as: node test_user_editor.mjs <path to vexochat>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { TITLE_DEADLINE_MS, rowText, titleBarDrawn, withChat } from './chat_harness.mjs';
import { vexohostPath } from './host_dir.mjs';

const binary = process.argv[2];

function prepare(work) {
  const exitinfo = fs.readFileSync(path.join(work, 'EXITINFO.BBS'));
  const text = (offset, value) => {
    const b = Buffer.from(value, 'latin1');
    exitinfo.writeUInt8(b.length, offset);
    b.copy(exitinfo, offset + 1);
  };
  text(241, 'Carl Caller');
  text(277, 'Springfield');
  fs.writeFileSync(path.join(work, 'EXITINFO.BBS'), exitinfo);
}

// The caller's screen without the title bar's row, which animates.
function callerRows(screen) {
  const rows = [];
  for (let row = 1; row <= 24; row++) if (row !== 13) rows.push(screen.text(row));
  return rows;
}


test('ALT-E: a field edited and saved reaches the caller record, the caller sees nothing', { timeout: 150000 }, async () => {
  await withChat(binary, { prepare, link: 'tcp' }, async (s) => {
    await s.expectAlike('the chat screen', titleBarDrawn(), { deadlineMs: TITLE_DEADLINE_MS });
    const before = callerRows(await s.remote());

    s.sysop.key('M-e');
    await s.waitFor('the editor on the sysop\'s screen', ({ local }) => {
      if (!local.text(1).includes('╡ Edit user ╞')) return `row 1 reads |${rowText(local, 1)}|`;
      if (local.text(2, 13, 11) !== 'Carl Caller') return `row 2 reads |${rowText(local, 2)}|`;
      if (local.text(4, 13, 11) !== 'Springfield') return `row 4 reads |${rowText(local, 4)}|`;
      if (local.text(6, 13, 3) !== '100') return `row 6 reads |${rowText(local, 6)}|`;
      return local.cell(1, 1).bg === 1 ? true : `the frame is on background ${local.cell(1, 1).bg}`;
    });

    // Location: "ville" after the city; Security: 100 becomes 250.
    s.sysop.key('Tab');
    s.sysop.key('Tab');
    s.sysop.type('ville');
    s.sysop.key('Tab');
    s.sysop.key('Tab');
    for (let i = 0; i < 3; i++) s.sysop.key('BSpace');
    s.sysop.type('250');
    s.sysop.key('Tab');
    await s.waitFor('both fields typed', ({ local }) => {
      if (local.text(4, 13, 16) !== 'Springfieldville') return `row 4 reads |${rowText(local, 4)}|`;
      if (local.text(6, 13, 3) !== '250') return `row 6 reads |${rowText(local, 6)}|`;
      const cursor = s.tmux.cursor();
      return cursor.row === 7 ? true : `the cursor is on row ${cursor.row}`;
    });
    assert.deepEqual(callerRows(await s.remote()), before, 'the editor reached the caller');

    s.sysop.key('Escape');
    await s.waitFor('the save question', ({ local }) => (local.text(9).includes('Save Y/N?') ? true : `row 9 reads |${rowText(local, 9)}|`));
    s.sysop.type('Y');
    await s.expectAlike('the chat after the editor', titleBarDrawn());
    assert.deepEqual(callerRows(await s.remote()), before, 'the editor changed the caller\'s screen');

    s.sysop.key('Escape');
    assert.equal(await s.waitExit(), 0);
    const record = execFileSync(vexohostPath(binary), ['text', path.join(s.work, 'EXITINFO.BBS')], { encoding: 'latin1' });
    const field = (name) => record.split('\n').find((l) => l.startsWith(`${name} =`));
    assert.equal(field('Location'), 'Location = Springfieldville');
    assert.equal(field('Security'), 'Security = 250');
    assert.equal(field('UserName'), 'UserName = Carl Caller');
  });
});
