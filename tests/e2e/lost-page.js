// A page of the real desktop program lost as a crashed or killed web engine
// loses it, and the page that the program loads in its place.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { eventually } from './support.js';
import { Driver } from './webdriver.js';

const run = promisify(execFile);

// The processes of the web engine that run the program's pages.
export async function pageProcesses(pid) {
  try {
    const { stdout } = await run('pgrep', ['-P', String(pid), '-x', 'WebKitWebProces']);
    return stdout.split('\n').filter(Boolean).map(Number);
  } catch (error) {
    if (error.code === 1) return []; // pgrep's answer when nothing matches
    throw error;
  }
}

// Kills the engine process of the one page of "main"; answers when it was killed.
export async function killPage(pid) {
  const engines = await pageProcesses(pid);
  assert.equal(engines.length, 1, 'one page, one engine process');
  process.kill(engines[0], 'SIGKILL');
  return Date.now();
}

const pageOfMain = 'return window.__TONWICK_SHELL__?.label === "main";';
export const phase = (driver) => driver.execute("return document.querySelector('[data-phase]')?.dataset.phase;");
const errorLine = (driver) => driver.execute("return document.querySelector('.error-line span')?.textContent ?? '';");
// The recorder's phase as the program has it, not as the page last drew it.
export const recorderPhase = (driver) =>
  driver.execute("return window.__TONWICK_SHELL__.invoke('live_snapshot', {}).then((answer) => answer.snapshot.phase);");
const reloaded = '창이 예기치 않게 멈춰서 다시 불러왔습니다';

// WebDriver ends a session whose page crashed; a new one drives the page that
// came back, once that page says it was reloaded.
export async function pageBack(t, address) {
  const driver = await Driver.attach(address);
  t.after(() => driver.stop());
  await driver.switchToPage(pageOfMain, 'the page of "main" to come back');
  await eventually(async () => (await errorLine(driver).catch(() => '')) === reloaded, 'the page to say it was reloaded');
  return driver;
}
