// Another client's windows of a given title that open and close on the display
// again and again (tests/window_churn of the build that TONWICK_BUILD_DIR
// names), as a desktop's may while the tests look for the program's: a window
// listed may be gone before it is read. They take no focus. Run by hand beside
// a test file, it churns until it is stopped:
//
//   TONWICK_BUILD_DIR=build/dev node tests/e2e/window-churn.js Tonwick [period-ms]
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const buildFolder = process.env.TONWICK_BUILD_DIR;

// Starts the churn: a window titled `title` opens, and closes `periodMs` later, over and over.
// Answers the function that stops it and waits until its last window has gone.
export function startWindowChurn(title, periodMs = 300) {
  if (!buildFolder) throw new Error('TONWICK_BUILD_DIR must name the build folder with tests/window_churn');
  const churn = spawn(join(buildFolder, 'tests', 'window_churn'), [title, String(periodMs)], { stdio: ['ignore', 'ignore', 'inherit'] });
  const ended = new Promise((resolve) => churn.once('exit', resolve));
  return async () => {
    if (churn.exitCode === null && churn.signalCode === null) churn.kill('SIGTERM');
    await ended;
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [title, period] = process.argv.slice(2);
  if (!title) {
    console.error('usage: node window-churn.js TITLE [PERIOD-MS]');
    process.exit(2);
  }
  const stop = startWindowChurn(title, period ? Number(period) : undefined);
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => stop().then(() => process.exit(0)));
}
