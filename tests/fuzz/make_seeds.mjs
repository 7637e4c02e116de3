// Makes the committed seeds of the fuzz targets that read the host's and
// the nodes' files, from the sample system (sample/host) and files as the
// tests write them. The targets take a list of edits to their files (see
// door_run.h); each seed sets a file's size and writes its non-zero runs.
// Usage: node tests/fuzz/make_seeds.mjs build/vexohost
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '../..');
const tool = process.argv[2];
if (!tool) throw new Error('usage: node tests/fuzz/make_seeds.mjs VEXOHOST');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vexo-seeds-'));

function build(kind, text) {
  const out = path.join(work, `${kind}.bin`);
  execFileSync(tool, ['build', kind, '-', out], { input: text.replaceAll('@DIR@', '\\x5Cvexo'), stdio: ['pipe', 'pipe', 'inherit'] });
  return fs.readFileSync(out);
}

function sample(name) {
  return fs.readFileSync(path.join(root, 'sample/host', name), 'latin1').split('\n').filter((l) => !l.startsWith('#')).join('\n');
}

// The edits that make `bytes` file `id`: its size, then its non-zero runs.
function edits(id, bytes, { sized = true } = {}) {
  const out = [];
  if (sized) out.push(id | 0x80, bytes.length & 0xff, bytes.length >> 8);
  let i = 0;
  while (i < bytes.length) {
    if (bytes[i] === 0) {
      i++;
      continue;
    }
    let end = i;
    let zeros = 0;
    while (end < bytes.length && end - i < 255 && zeros < 4) {
      zeros = bytes[end] === 0 ? zeros + 1 : 0;
      end++;
    }
    end -= zeros;
    out.push(id, i & 0xff, i >> 8, end - i, ...bytes.subarray(i, end));
    i = end;
  }
  return Buffer.from(out);
}

function seed(target, name, ...parts) {
  const dir = path.join(here, 'seeds', target);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, name), Buffer.concat(parts));
}

// fuzz_host_files: 0 EXITINFO.BBS, 1 CONFIG.RA (both there from the start),
// 2 LIMITS.RA, 3 files.rdx, 4 files.RA, 5 FGROUP.RDX, 6 FGROUPS.RA,
// 7 MESSAGES.RDX, 8 MESSAGES.RA, 9 MGROUPS.RDX, 10 MGROUPS.RA, 11 QORRUN.CFG.
const exitinfo = build('exitinfo', sample('EXITINFO.txt') + '\nFileArea = 2\nFileGroup = 1\nMsgArea = 1\nMsgGroup = 1\n');
const config = build('config', sample('CONFIG.txt'));
const limits = build('limits', sample('LIMITS.txt'));
const rdx = Buffer.from([1, 0, 2, 0, 1, 0]);
const filesArea = build('files-area', '[record]\n@4 = \\x05Files\n@46 = \\x04More\n[record]\n@4 = \\x07Uploads\n');
const fgroup = build('fgroup', '[record]\n@2 = \\x07General\n');
const msgArea = build('msg-area', '[record]\n@4 = \\x04Mail\n');
const qorrun = build('qorrun', 'RunnerTable1 = DOOR.BAT *N\nRunnerTable2 = \\x5Cbin\\x5Cgame *B\n');
const hostFiles = [edits(0, exitinfo, { sized: false }), edits(1, config, { sized: false })];
seed('fuzz_host_files', 'sample-system', ...hostFiles, edits(2, limits));
seed('fuzz_host_files', 'areas-and-runner', ...hostFiles, edits(2, limits), edits(3, rdx), edits(4, filesArea), edits(5, rdx),
  edits(6, fgroup), edits(7, rdx), edits(8, msgArea), edits(9, rdx), edits(10, fgroup), edits(11, qorrun));
// A configuration cut short, and a caller's record cut short.
seed('fuzz_host_files', 'short-config', ...hostFiles, Buffer.from([0x81, 100, 0]));
seed('fuzz_host_files', 'short-exitinfo', ...hostFiles, Buffer.from([0x80, 0, 4]));

// fuzz_node_files: a first byte choosing the key at the message, then
// 0 USERON.BBS, 1 to 6 USERDOES.1 to .6, 7 NODE1.RA.
const useron = build('useron', sample('USERON.txt'));
const text = (s) => Buffer.from(s, 'latin1');
const message = text('2\x08MESSAGE FROM Piet Pietersen AT NODE 2\r\n\r\nHi @X0Eyellow @USERON1NAME@\r\n' +
  `@X0F${'\xC4'.repeat(79)}\r\n3\x08MESSAGE FROM Marta AT NODE 3\r\n\r\n@HANDLE@@QORCLIK@ @WHO@\r\n`);
const nodeFiles = [edits(0, useron), edits(1, text(", LOOKING WHO'S ONLINE\r\n")), edits(3, text('IN THE FILE AREAS\r\nsecond\r\n'))];
for (const [key, name] of [[0, 'continue'], [1, 'reply'], [2, 'whos-online']]) {
  seed('fuzz_node_files', `message-then-${name}`, Buffer.from([key]), ...nodeFiles, edits(7, message));
}
seed('fuzz_node_files', 'no-message', Buffer.from([0]), ...nodeFiles);

// fuzz_text_files: 0 Macro.lst, 1 VC-CHAT.ANS.
for (const dir of ['sample', 'tests/e2e/fixtures']) {
  const macros = fs.readFileSync(path.join(root, dir, 'Macro.lst'));
  const picture = fs.readFileSync(path.join(root, dir, 'VC-CHAT.ANS'));
  seed('fuzz_text_files', dir.replaceAll('/', '-'), edits(0, macros), edits(1, picture));
}

fs.rmSync(work, { recursive: true });
