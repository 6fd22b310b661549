// scripts/make-update-package against this build: the package holds the program
// folder as cmake --install lays it out, its minisign signature verifies with
// the key pair made here, and the release description names both.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { arch, tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const buildFolder = process.env.TONWICK_BUILD_DIR;
const script = new URL('../../scripts/make-update-package', import.meta.url).pathname;
const skip = !buildFolder && 'TONWICK_BUILD_DIR must name the build folder to package';

const folders = [];
after(() => Promise.all(folders.map((folder) => rm(folder, { recursive: true, force: true }))));

// The machine's name for its architecture, as uname -m gives it.
const machine = { x64: 'x86_64', arm64: 'aarch64' }[arch()] ?? arch();

test('the maker\'s script packs, signs and describes a release of the build', { skip }, async () => {
  const folder = await mkdtemp(join(tmpdir(), 'tonwick-release-'));
  folders.push(folder);
  const [publicKey, secretKey] = [join(folder, 'maker.pub'), join(folder, 'maker.key')];
  await run('minisign', ['-G', '-W', '-p', publicKey, '-s', secretKey]);
  const notes = '## Fixes\n- "Quoted" and \\ back\tslash\n- 한국어';
  await writeFile(join(folder, 'notes.md'), notes);

  const out = join(folder, 'release');
  const { stdout } = await run(
    'bash',
    [script, '--build', buildFolder, '--key', secretKey, '--url', 'https://updates.example.org/packages/', '--out', out,
      '--notes', join(folder, 'notes.md')],
    { maxBuffer: 1 << 20 },
  );
  const package_ = join(out, `Tonwick-0.7.0-linux-${machine}.tar.gz`);
  assert.deepEqual(stdout.trim().split('\n'), [package_, join(out, 'latest.json')]);

  const names = (await run('tar', ['-tzf', package_], { maxBuffer: 1 << 20 })).stdout.trim().split('\n');
  for (const program of ['./Tonwick', './twk-mcp', './tonwick-codecs.so']) assert.ok(names.includes(program), `${program} in ${names}`);
  assert.ok(names.every((name) => name.startsWith('./')), names.join(' '));

  const description = JSON.parse(await readFile(join(out, 'latest.json'), 'utf8'));
  assert.equal(description.version, '0.7.0');
  assert.equal(description.notes, notes);
  assert.match(description.date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  const entry = description.platforms[`linux-${machine}`];
  assert.equal(entry.url, `https://updates.example.org/packages/${basename(package_)}`);
  assert.deepEqual(Object.keys(description.platforms), [`linux-${machine}`]);

  // The signature in the description verifies the package with the maker's public key.
  const signature = join(folder, 'package.minisig');
  await writeFile(signature, entry.signature);
  await run('minisign', ['-V', '-p', publicKey, '-m', package_, '-x', signature]);
});
