// Helpers shared by the end-to-end tests.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

// Waits until `condition` holds, looking again every 20 ms. The limit only ends a
// hopeless wait: a debug build with sanitizers starts slowly on a busy machine.
export async function eventually(condition, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

// Waits until the application of `localAppData` serves the bridge with the assistant's access on.
export async function bridgeServing(localAppData) {
  await eventually(async () => {
    try {
      return JSON.parse(await readFile(join(localAppData, 'Tonwick', 'MCPBridge', 'status.json'), 'utf8')).enabled === true;
    } catch {
      return false;
    }
  }, 'the application to serve');
}
