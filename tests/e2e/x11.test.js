// The display's window lookups of the tests (x11.js, support.js) while another
// client's windows of the program's title open and close: a window that goes
// away while it is listed or read is passed over, never taken for "no window
// at all". On a display of its own (scripts/x-session): a window manager that
// manages windows closed as soon as they open may lose count of them, and the
// files after this one would share that.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { eachOf, eventually, launchedProgram } from './support.js';
import { startWindowChurn } from './window-churn.js';
import { windowPid, windowsOf } from './x11.js';

const run = promisify(execFile);
const xSession = fileURLToPath(new URL('../../scripts/x-session', import.meta.url));

const stops = [];
before(async () => {
  const folder = await mkdtemp(join(tmpdir(), 'tonwick-e2e-x11-'));
  stops.push(() => rm(folder, { recursive: true, force: true }));
  stops.push(() => run('bash', [xSession, 'stop', folder]));
  await run('bash', [xSession, 'start', folder]);
  const { stdout } = await run('bash', [xSession, 'env', folder]);
  process.env.DISPLAY = /DISPLAY='([^']+)'/.exec(stdout)[1];
});
after(() => eachOf(stops.reverse(), 'ending the windows and the display'));

// A window titled `title` that stays: its id.
async function steadyWindow(title) {
  const child = spawn('xlogo', ['-title', title], { stdio: 'ignore' });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  stops.push(async () => {
    child.kill();
    await ended;
  });
  let found;
  await eventually(async () => (found = await windowsOf(undefined, title, { visible: true })).length === 1, 'the steady window');
  return found[0];
}

test('while windows of the same title come and go, every lookup finds the one that stays, and reading a window that went passes it over', async () => {
  const title = `Tonwick churn ${process.pid}`;
  const steady = await steadyWindow(title);
  stops.push(startWindowChurn(title, 200));
  await eventually(async () => (await windowsOf(undefined, title)).length > 1, 'the churn\'s first window');

  for (let lookup = 0; lookup < 50; lookup++) {
    const [all, visible] = await Promise.all([windowsOf(undefined, title), windowsOf(undefined, title, { visible: true })]);
    assert.ok(all.includes(steady) && visible.includes(steady), `lookup ${lookup} found ${JSON.stringify({ all, visible })}`);
  }
  assert.equal(await windowPid(steady), undefined, 'a window whose client gave no pid has none');
});

test('looking for the launched program passes over other clients\' windows of its title: one without a pid, and those that come and go', async () => {
  await steadyWindow('Tonwick');
  stops.push(startWindowChurn('Tonwick', 200));
  await eventually(async () => (await windowsOf(undefined, 'Tonwick')).length > 1, 'the churn\'s first window');
  for (let lookup = 0; lookup < 30; lookup++) {
    assert.equal(await launchedProgram(`LOCALAPPDATA=/nowhere/${process.pid}`), undefined);
  }
});
