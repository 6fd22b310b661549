// Helpers shared by the end-to-end tests.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import { windowPid, windowsOf } from './x11.js';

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

// launch_app through the MCP `client` whose data folder lies under `dataHome`:
// its result. The call waits 12 s for the program it starts to serve, and past
// that answers "app_unavailable" while the program goes on starting, which the
// debug build can take longer for on a busy machine; launch_app again reaches
// that program once it serves.
export async function launchApp(client, dataHome) {
  const launch = () => client.callTool({ name: 'launch_app', arguments: {} }, undefined, { timeout: 120000 });
  const result = await launch();
  if (!result.isError || result.content[0].text !== 'app_unavailable') return result;
  await bridgeServing(dataHome);
  return launch();
}

// The program that twk-mcp started on its own, found by its visible "main" and
// an entry of its environment ("NAME=value") that names its data folder. Other
// clients' windows of that title, which may go away while they are read, are passed over.
export async function launchedProgram(environmentEntry) {
  for (const window of await windowsOf(undefined, 'Tonwick', { visible: true })) {
    const pid = await windowPid(window);
    if (pid !== undefined && (await environmentOf(pid)).includes(environmentEntry)) return { window, pid };
  }
  return undefined;
}

// The entries ("NAME=value") of the process's environment; none when it has gone or is not ours to read.
export async function environmentOf(pid) {
  const environment = await readFile(`/proc/${pid}/environ`, 'utf8').catch(() => '');
  return environment.split('\0').filter(Boolean);
}

// A process that has ended but is not reaped yet (by init, here) counts as gone.
export async function processGone(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => undefined);
  return stat === undefined || stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
}

// Runs every step in turn, also those after one that failed (so that a failed
// cleanup step leaves nothing else undone), then throws what failed.
export async function eachOf(steps, what) {
  const failures = [];
  for (const step of steps) {
    try {
      await step();
    } catch (error) {
      failures.push(error);
    }
  }
  if (failures.length > 0) throw new AggregateError(failures, `${what}: ${failures.map((error) => error.message).join('; ')}`);
}

// The processes, this one aside, whose environment holds `entry` ("NAME=value").
export async function processesWith(entry) {
  const found = [];
  for (const pid of (await readdir('/proc')).filter((name) => /^\d+$/.test(name)).map(Number)) {
    if (pid !== process.pid && (await environmentOf(pid)).includes(entry) && !(await processGone(pid))) found.push(pid);
  }
  return found;
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // it has gone meanwhile
  }
}

// Ends every process whose environment holds `entry`, as the one naming a data
// folder: the program that a test started there, itself or through twk-mcp
// (noted or not: a test may fail before it could), and the web engine's
// processes it started, which may write in the folder a moment after their
// program has gone. Each is asked to end; one still there after `graceMs` is killed.
export async function endProcessesWith(entry, graceMs = 15000) {
  const asked = await processesWith(entry);
  for (const pid of asked) signal(pid, 'SIGTERM');
  const allGone = async () => (await Promise.all(asked.map(processGone))).every(Boolean);
  try {
    await eventually(allGone, `the processes of ${entry} to end`, graceMs);
  } catch {
    for (const pid of asked) signal(pid, 'SIGKILL');
  }
  // Killed, or started by one of them meanwhile.
  for (const pid of await processesWith(entry)) signal(pid, 'SIGKILL');
  await eventually(async () => (await processesWith(entry)).length === 0, `the processes of ${entry} to go`);
}

// Removes the data folder `folder` (named to its programs by `variable`) once
// every process that ran in it has ended.
export async function removeDataFolder(folder, variable = 'LOCALAPPDATA') {
  await endProcessesWith(`${variable}=${folder}`);
  await rm(folder, { recursive: true, force: true });
}

// A tone, 48 kHz mono 16-bit PCM: by default one second at 440 Hz.
export function toneWav({ hertz = 440, seconds = 1 } = {}) {
  const rate = 48000;
  const samples = Math.round(rate * seconds);
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * hertz * i) / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// Plays a tone of `hertz` into the sound server's default sink, whose monitor is
// the test server's default source, for up to a minute; answers the function that stops it.
export async function playTone(folder, hertz) {
  const path = join(folder, `tone-${hertz}.wav`);
  await writeFile(path, toneWav({ hertz, seconds: 60 }));
  const player = spawn('paplay', [path], { env: { ...process.env, ...pulseEnv }, stdio: 'ignore' });
  return () => player.kill();
}

// A take of the library file as the program writes it, with `changes`.
export function takeRecord(changes = {}) {
  const id = changes.id ?? randomUUID();
  return {
    id,
    take_id: id,
    title: '',
    created_at: Date.now(),
    duration_ms: 2000,
    waveform: [],
    category: null,
    tags: [],
    session_id: null,
    metadata_revision: randomUUID(),
    reflection: '',
    reflection_revision: randomUUID(),
    deleted_at: null,
    imported: false,
    ...changes,
  };
}

// A practice session of a test library, active and private unless `changes` say otherwise.
export function sessionRecord(changes = {}) {
  const id = changes.id ?? randomUUID();
  return {
    id,
    session_id: id,
    title: 'Interview',
    script: 'Tell me about yourself.',
    goal: 'Calm',
    shared: false,
    status: 'active',
    recording_category: null,
    recording_tags: [],
    notes: [],
    events: [],
    sequence: 0,
    created_at: Date.now(),
    revision: randomUUID(),
    ...changes,
  };
}

// The index-th take of a large test library: a minute older than the one before, with a waveform.
export const numberedTake = (index, changes = {}) =>
  takeRecord({
    title: `take ${index}`,
    created_at: 1_700_000_000_000 - index * 60_000,
    duration_ms: 2000 + index,
    waveform: Array.from({ length: 96 }, (_, i) => Math.round(Math.abs(Math.sin(index + i)) * 1000) / 1000),
    tags: ['practice'],
    ...changes,
  });

// Writes `library` as the library file of the data folder in `localAppData`.
export async function writeLibrary(localAppData, library) {
  const folder = join(localAppData, 'Tonwick');
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, 'library.json'), JSON.stringify(library));
}

// Writes `library` as writeLibrary does, with a tone as the audio of each of its takes:
// a second long, or as many seconds as `toneSeconds` gives for the take's id.
export async function writeLibraryWithTones(localAppData, library, { toneSeconds = {} } = {}) {
  const audio = join(localAppData, 'Tonwick', 'audio');
  await mkdir(audio, { recursive: true });
  for (const { id } of library.recordings ?? []) {
    await writeFile(join(audio, `${id}.wav`), toneWav({ seconds: toneSeconds[id] ?? 1 }));
  }
  await writeLibrary(localAppData, library);
}

// What leads a client to the sound server (scripts/pulse-daemon env).
export const pulseEnv = Object.fromEntries(
  ['XDG_RUNTIME_DIR', 'PULSE_SERVER', 'PULSE_STATE_PATH', 'XDG_CONFIG_HOME']
    .filter((name) => process.env[name] !== undefined)
    .map((name) => [name, process.env[name]]),
);

// The test host's command channel: one JSON line per request, answered by one line with its id.
export class CommandChannel {
  constructor(child) {
    this.nextId = 0;
    this.waiting = new Map();
    createInterface({ input: child.stdout }).on('line', (line) => {
      const answer = JSON.parse(line);
      this.waiting.get(answer.id)?.(answer);
      this.waiting.delete(answer.id);
    });
    this.stdin = child.stdin;
  }

  request(message) {
    const id = ++this.nextId;
    const answered = new Promise((resolve) => this.waiting.set(id, resolve));
    this.stdin.write(`${JSON.stringify({ id, ...message })}\n`);
    return answered;
  }

  // A page's command from the window "main": its result, or a thrown error with the command's error text.
  async command(command, args = {}) {
    const answer = await this.request({ command, args, window: 'main' });
    if ('error' in answer) throw new Error(`${command}: ${answer.error}`);
    return answer.result;
  }

  async windowState(label) {
    return (await this.request({ window_state: label })).result;
  }
}
