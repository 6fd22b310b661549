// The guard of the end-to-end files (file-guard.js) around a test file that
// leaves processes running, as a test that failed would, and around one that
// hangs: node --test as scripts/test runs them.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { eventually, processGone } from './support.js';

const run = promisify(execFile);
const guard = new URL('file-guard.js', import.meta.url).href;
const fixture = fileURLToPath(new URL('fixtures/leaving-processes.js', import.meta.url));
const fixtureTest = 'starts processes and leaves them running';
const testLimitSeconds = 10;

const folders = [];
after(() => Promise.all(folders.map((folder) => rm(folder, { recursive: true, force: true }))));

// The fixture under the guard, with a temporary folder of its own: the
// runner's exit code and output, the ids of the processes the fixture started,
// and what is left in that temporary folder.
async function runGuarded(hangs) {
  const folder = await mkdtemp(join(tmpdir(), 'tonwick-e2e-guard-'));
  folders.push(folder);
  const temporary = join(folder, 'tmp');
  await mkdir(temporary);
  // Started as scripts/test starts its runner, not as a file of this one.
  const { NODE_TEST_CONTEXT: _, ...ownEnvironment } = process.env;
  const env = {
    ...ownEnvironment,
    TMPDIR: temporary,
    TONWICK_E2E_TEST_LIMIT: String(testLimitSeconds),
    TONWICK_FIXTURE_PIDS: join(folder, 'pids.json'),
    ...(hangs ? { TONWICK_FIXTURE_HANGS: '1' } : {}),
  };
  const args = ['--test', '--test-reporter=tap', '--test-force-exit', '--import', guard, fixture];
  const { code, stdout } = await run(process.execPath, args, { env }).then(
    (ended) => ({ code: 0, stdout: ended.stdout }),
    (failed) => ({ code: failed.code, stdout: failed.stdout }),
  );
  const pids = JSON.parse(await readFile(env.TONWICK_FIXTURE_PIDS, 'utf8'));
  return { code, stdout, pids, left: await readdir(temporary) };
}

const cases = [
  { name: 'a file that leaves processes running passes; they are ended with it', hangs: false, code: 0 },
  {
    name: 'a file whose test hangs fails at the test\'s limit, naming itself and the test; its processes are ended',
    hangs: true,
    code: 1,
    says: `file-guard: ${relative(process.cwd(), fixture)} has run the test "${fixtureTest}" for ${testLimitSeconds} s: the file is ended`,
  },
];

for (const { name, hangs, code, says } of cases) {
  test(name, async () => {
    const outcome = await runGuarded(hangs);
    assert.equal(outcome.code, code, outcome.stdout);
    if (says) assert.ok(outcome.stdout.includes(says), outcome.stdout);
    assert.match(outcome.stdout, /file-guard: .* left sleep \(\d+\), sleep \(\d+\), sleep \(\d+\) running: killed/);
    assert.equal(outcome.pids.length, 3);
    await eventually(async () => (await Promise.all(outcome.pids.map(processGone))).every(Boolean), 'the fixture\'s processes to end');
    assert.deepEqual(outcome.left, [], 'the file\'s temporary folder is removed');
  });
}
