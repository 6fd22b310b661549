// Loaded into the process of every end-to-end test file (scripts/test runs
// node --test --import this): a file that hangs fails within minutes, naming
// itself and the test that hung, and nothing the file started outlives it.
//
// What the file started: its descendants, and every process whose environment
// names the file's own temporary folder, which it gets here as TMPDIR, so that
// the data folders of its tests lie inside it. A program that twk-mcp started
// is no descendant once that twk-mcp has ended, and one started with an MCP
// client's few variables has no TMPDIR of ours, but its data folder is ours.
import { afterEach, beforeEach } from 'node:test';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';

const seconds = (name, fallback) => Number(process.env[name] ?? fallback);
// A test, and the whole file with its hooks, that run longer hang: the slowest
// take a minute on two busy cores.
const testLimitSeconds = seconds('TONWICK_E2E_TEST_LIMIT', 300);
const fileLimitSeconds = seconds('TONWICK_E2E_FILE_LIMIT', 900);

const file = relative(process.cwd(), process.argv[1] ?? 'the test file');
const folder = mkdtempSync(join(tmpdir(), 'tonwick-e2e-file-'));
process.env.TMPDIR = folder;

function tell(line) {
  process.stderr.write(`file-guard: ${line}\n`);
}

// Each process's parent, state and name, read from /proc; one that goes away meanwhile is left out.
function processTable() {
  const table = [];
  for (const name of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const [state, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const command = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      let environment = '';
      try {
        environment = readFileSync(`/proc/${name}/environ`, 'utf8');
      } catch {
        // not ours to read: it names no folder of ours
      }
      table.push({ pid: Number(name), parent: Number(parent), state, command, namesFolder: environment.includes(folder) });
    } catch {
      // it has gone
    }
  }
  return table;
}

// The file's processes that still run.
function fileProcesses() {
  const table = processTable();
  const ours = new Set([process.pid, ...table.filter((entry) => entry.namesFolder).map((entry) => entry.pid)]);
  let grown = true;
  while (grown) {
    const before = ours.size;
    for (const entry of table) if (ours.has(entry.parent)) ours.add(entry.pid);
    grown = ours.size > before;
  }
  return table.filter((entry) => entry.pid !== process.pid && ours.has(entry.pid) && entry.state !== 'Z');
}

// Kills what the file left running (its tests end what they start; this is
// for a test that failed or hung before it could), then removes its folder.
function endLeftovers() {
  // A killed process may have started another meanwhile.
  for (let round = 0; round < 5; round++) {
    const left = fileProcesses();
    if (left.length === 0) break;
    tell(`${file} left ${left.map((entry) => `${entry.command} (${entry.pid})`).join(', ')} running: killed`);
    for (const { pid } of left) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // it has gone meanwhile
      }
    }
  }
  try {
    rmSync(folder, { recursive: true, force: true });
  } catch (error) {
    tell(`${folder} stays: ${error.message}`);
  }
}

function endFile(reason) {
  tell(`${file} ${reason}: the file is ended`);
  process.exit(1); // the exit handler ends what is left
}

process.on('exit', endLeftovers);
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.on(signal, () => endFile(`was stopped (${signal}) while ${running()}`));
}

const runningTests = new Map(); // test context -> its limit's timer

function running() {
  const names = [...runningTests.keys()].map((test) => `"${test.name}"`);
  return names.length > 0 ? `the test ${names.join(' in ')} ran` : 'no test ran (a hook did, or the file\'s own code)';
}

beforeEach((test) => {
  const timer = setTimeout(() => endFile(`has run the test "${test.name}" for ${testLimitSeconds} s`), testLimitSeconds * 1000);
  runningTests.set(test, timer.unref());
});

afterEach((test) => {
  clearTimeout(runningTests.get(test));
  runningTests.delete(test);
});

setTimeout(() => endFile(`has run for ${fileLimitSeconds} s, and ${running()}`), fileLimitSeconds * 1000).unref();
