// Sixteen MCP clients against one running Tonwick: each starts its own twk-mcp
// and calls read tools one after another for a minute; measured by hand, never
// run as a test. On a private X display and sound server (scripts/x-session,
// scripts/pulse-daemon) with the release build:
//
//   DISPLAY=... PULSE_SERVER=... node bench/bridge_load.mjs [--clients 16]
//     [--seconds 60] [--junk 0] [--program build/release/Tonwick]
//     [--server build/release/twk-mcp]
//
// Tonwick is started with "--mcp-launch" on a new data folder whose library has
// the assistant's access switched on. With --junk N, N entries that nobody
// reads are put in the bridge folder once the program serves it: a third
// answers of clients that went away, a third files of other names, a third
// folders named as requests. Prints the calls, the errors, the median and 99th
// percentile round trip, the program's resident memory (at the start of the
// load, its peak and at the end) and the 1-minute load average.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '../tests/e2e/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StdioClientTransport } from '../tests/e2e/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const clients = Number(option('clients', 16));
const seconds = Number(option('seconds', 60));
const junk = Number(option('junk', 0));
const program = resolve(option('program', join(root, 'build/release/Tonwick')));
const server = resolve(option('server', join(root, 'build/release/twk-mcp')));

// Read tools that need no session or recording of their own.
const readTools = [
  ['get_status', {}],
  ['list_sessions', {}],
  ['list_memos', {}],
  ['get_taxonomy', {}],
  ['list_recording_presets', {}],
  ['list_recordings', {}],
];

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

async function residentMiB(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8').catch(() => '');
  const match = /VmRSS:\s+(\d+) kB/.exec(status);
  return match ? Number(match[1]) / 1024 : NaN;
}

async function serving(bridge) {
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    try {
      const status = JSON.parse(await readFile(join(bridge, 'status.json'), 'utf8'));
      if (status.enabled === true && Math.abs(Date.now() - status.updated_at) <= 3000) return;
    } catch {
      // not written yet
    }
    await sleep(50);
  }
  throw new Error('Tonwick did not serve the bridge folder within 30 s');
}

async function putJunk(bridge, count) {
  for (let i = 0; i < count; i += 1) {
    const id = randomUUID();
    if (i % 3 === 0) await writeFile(join(bridge, `${id}.response.json`), '{"result":{"left":"behind"}}');
    else if (i % 3 === 1) await writeFile(join(bridge, `notes-${i}.txt`), 'not for the bridge');
    else await mkdir(join(bridge, `${id}.request.json`));
  }
}

async function runClient(env, until, times, failures) {
  const client = new Client({ name: 'bridge-load', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: server, args: [], env, stderr: 'ignore' });
  await client.connect(transport);
  let turn = 0;
  while (Date.now() < until) {
    const [name, args] = readTools[turn % readTools.length];
    turn += 1;
    const started = performance.now();
    try {
      const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 60000 });
      times.push(performance.now() - started);
      if (result.isError) failures.push(`${name}: ${result.content[0]?.text}`);
    } catch (error) {
      failures.push(`${name}: ${error.message}`);
    }
  }
  await client.close();
}

const folder = await mkdtemp(join(tmpdir(), 'tonwick-bridge-load-'));
const data = join(folder, 'Tonwick');
const bridge = join(data, 'MCPBridge');
await mkdir(data, { recursive: true });
const permissions = { enabled: true, library: true, taxonomy_manage: true, taxonomy_read: true, transcript: true };
await writeFile(join(data, 'library.json'), JSON.stringify({ schema: 1, permissions }));

const env = { ...process.env, LOCALAPPDATA: folder };
const tonwick = spawn(program, ['--mcp-launch'], { env, stdio: ['ignore', 'ignore', 'inherit'] });
try {
  await serving(bridge);
  if (junk > 0) await putJunk(bridge, junk);

  const times = [];
  const failures = [];
  const memory = [await residentMiB(tonwick.pid)];
  const sampler = setInterval(async () => memory.push(await residentMiB(tonwick.pid)), 1000);
  const until = Date.now() + seconds * 1000;
  await Promise.all(Array.from({ length: clients }, () => runClient({ LOCALAPPDATA: folder }, until, times, failures)));
  clearInterval(sampler);
  memory.push(await residentMiB(tonwick.pid));

  console.log(`${clients} clients for ${seconds} s, ${junk} junk entries in the bridge folder`);
  console.log(`calls: ${times.length}, errors: ${failures.length}`);
  for (const failure of [...new Set(failures)].slice(0, 5)) console.log(`  e.g. ${failure}`);
  console.log(`round trip: median ${percentile(times, 50).toFixed(1)} ms, p99 ${percentile(times, 99).toFixed(1)} ms, max ${Math.max(...times).toFixed(1)} ms`);
  const peak = Math.max(...memory.filter((m) => !Number.isNaN(m)));
  console.log(`Tonwick resident memory: ${memory[0].toFixed(1)} MiB at the start, ${peak.toFixed(1)} MiB at most, ${memory.at(-1).toFixed(1)} MiB at the end`);
  console.log(`1-minute load average at the end: ${loadavg()[0].toFixed(2)} (${(await readFile('/proc/cpuinfo', 'utf8')).match(/^processor/gm).length} cores)`);
} finally {
  const exited = new Promise((done) => tonwick.once('exit', done));
  tonwick.kill('SIGTERM');
  await exited;
  await rm(folder, { recursive: true, force: true });
}
