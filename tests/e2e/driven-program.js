// The real program Tonwick driven through WebDriver on the private X display
// of scripts/x-session, for the end-to-end tests of its pages.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { eventually } from './support.js';
import { Driver, automationAddress, automationEnv } from './webdriver.js';
import { visibleWindow } from './x11.js';

const program = process.env.TONWICK_PROGRAM;
if (!program) throw new Error('TONWICK_PROGRAM must name the program');
const displayMissing = !process.env.DISPLAY && process.env.TONWICK_REQUIRE_DISPLAY !== '1';
export const displaySkip = displayMissing && 'no X display (run scripts/test, or start scripts/x-session and export its env)';

// Tonwick in a data folder of its own (a temporary folder named from `prefix`),
// with a WebDriver session on its page "main"; `cleanups` receives what ends them.
export async function startDriven(cleanups, prefix) {
  const folder = await mkdtemp(join(tmpdir(), prefix));
  cleanups.push(() => rm(folder, { recursive: true, force: true }));
  const address = await automationAddress();
  const leakSuppressions = fileURLToPath(new URL('program-leaks.supp', import.meta.url));
  const child = spawn(program, [], {
    env: {
      ...process.env,
      ...automationEnv(address),
      LOCALAPPDATA: folder,
      LSAN_OPTIONS: `suppressions=${leakSuppressions}:print_suppressions=0`,
    },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  });
  let main;
  await eventually(async () => (main = await visibleWindow(child.pid, 'Tonwick')) !== undefined, '"main" to show');
  const driver = await Driver.attach(address);
  cleanups.push(() => driver.stop());
  await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "main";', '"main"\'s page');
  const stop = async () => {
    child.kill('SIGTERM');
    return exited;
  };
  return { folder, main, driver, stop };
}

