// The real desktop program Tonwick on the private X display of scripts/x-session
// (Xvfb with openbox) and the private sound server of scripts/pulse-daemon,
// each start in a data folder of its own. What a person sees is read from the
// display (x11.js); that the page loaded and its first command was answered is
// read from the program's start-up trace (TONWICK_TRACE_STARTUP=1).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, rename, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { bridgeServing, eventually } from './support.js';
import { activate, activeWindow, keyDown, keyUp, minimize, outerRect, requestClose, visibleWindow, windowPid, windowStates, windowsOf, workArea } from './x11.js';
import { Driver, automationAddress, automationEnv } from './webdriver.js';

const program = process.env.TONWICK_PROGRAM;
const server = process.env.TWK_MCP;
if (!program || !server) throw new Error('TONWICK_PROGRAM and TWK_MCP must name the programs');
const displayMissing = !process.env.DISPLAY && process.env.TONWICK_REQUIRE_DISPLAY !== '1';
const skip = displayMissing && 'no X display (run scripts/test, or start scripts/x-session and export its env)';

const firstOverview = /^Tonwick: first overview answered \d+ ms into main$/m;

let folders = [];

async function dataFolder({ assistantAccess = false } = {}) {
  const folder = await mkdtemp(join(tmpdir(), 'tonwick-e2e-program-'));
  folders.push(folder);
  if (assistantAccess) {
    await mkdir(join(folder, 'Tonwick'), { recursive: true });
    const permissions = { enabled: true, library: true, taxonomy_manage: true, taxonomy_read: true, transcript: true };
    await writeFile(join(folder, 'Tonwick', 'library.json'), JSON.stringify({ schema: 1, permissions }));
  }
  return folder;
}

// What the desktop libraries keep until exit is no leak of the program's (debug build's sanitizers).
const leakSuppressions = fileURLToPath(new URL('program-leaks.supp', import.meta.url));
const programEnv = (folder, extra = {}) => ({
  ...process.env,
  ...extra,
  LOCALAPPDATA: folder,
  TONWICK_TRACE_STARTUP: '1',
  LSAN_OPTIONS: `suppressions=${leakSuppressions}:print_suppressions=0`,
});

// One start of Tonwick; its standard error is kept (and passed on) for the start-up trace.
class Running {
  constructor(folder, args = [], env = {}) {
    this.stderr = '';
    this.child = spawn(program, args, { env: programEnv(folder, env), stdio: ['ignore', 'ignore', 'pipe'] });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (text) => {
      this.stderr += text;
      process.stderr.write(text);
    });
    this.exited = new Promise((resolve) => this.child.once('exit', (code, signal) => resolve({ code, signal })));
  }

  get pid() {
    return this.child.pid;
  }

  async pageAnswered() {
    await eventually(() => firstOverview.test(this.stderr), 'the page\'s first overview to be answered');
  }

  async mainShown() {
    let window;
    await eventually(async () => (window = await visibleWindow(this.pid, 'Tonwick')) !== undefined, '"main" to show');
    return window;
  }

  async stop(signal) {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill(signal);
    return this.exited;
  }
}

const running = [];
function start(folder, args, env) {
  const started = new Running(folder, args, env);
  running.push(started);
  return started;
}

async function inFront(window) {
  await eventually(async () => (await activeWindow()) === window, 'the window to be active');
}

before(() => {
  folders = [];
});

after(async () => {
  for (const left of running) await left.stop('SIGKILL');
  for (const folder of folders) await rm(folder, { recursive: true, force: true });
});

test('started by hand, "main" shows in front with the page answered; SIGTERM ends the program in order', { skip }, async () => {
  const tonwick = start(await dataFolder());
  const main = await tonwick.mainShown();
  await inFront(main);
  await tonwick.pageAnswered();
  assert.deepEqual(await tonwick.stop('SIGTERM'), { code: 0, signal: null });
});

test('with --mcp-launch "main" stays hidden; a second start hands over and brings it forward, but leaves it minimized', { skip }, async () => {
  const folder = await dataFolder({ assistantAccess: true });
  const tonwick = start(folder, ['--mcp-launch']);
  await bridgeServing(folder);
  await tonwick.pageAnswered();
  assert.deepEqual(await windowsOf(tonwick.pid, 'Tonwick', { visible: true }), []);

  const second = start(folder);
  assert.deepEqual(await second.exited, { code: 0, signal: null });
  const main = await tonwick.mainShown();
  await inFront(main);

  await minimize(main);
  await eventually(async () => (await visibleWindow(tonwick.pid, 'Tonwick')) === undefined, '"main" to be minimized');
  const third = start(folder);
  assert.deepEqual(await third.exited, { code: 0, signal: null });
  assert.equal(await visibleWindow(tonwick.pid, 'Tonwick'), undefined);
  assert.ok((await windowStates(main)).includes('_NET_WM_STATE_HIDDEN'));
  await activate(main);
  assert.equal(await tonwick.mainShown(), main);
  await inFront(main);
  assert.deepEqual(await tonwick.stop('SIGINT'), { code: 0, signal: null });
});

test('closing "main" through the window manager without the mini window ends the program', { skip }, async () => {
  const tonwick = start(await dataFolder());
  const main = await tonwick.mainShown();
  await tonwick.pageAnswered();
  await requestClose(main);
  assert.deepEqual(await tonwick.exited, { code: 0, signal: null });
});

// Tonwick with a WebDriver session attached (webdriver.js), through which a
// test runs scripts in the program's own pages and reads their DOM.
const drivers = [];
async function startDriven(folder) {
  const address = await automationAddress();
  const tonwick = start(folder, [], automationEnv(address));
  const main = await tonwick.mainShown();
  await tonwick.pageAnswered();
  const driver = await Driver.attach(address);
  drivers.push(driver);
  return { tonwick, main, driver };
}

const pageOf = (label) => `return window.__TONWICK_SHELL__?.label === ${JSON.stringify(label)};`;

// A command called by the driven page as the page calls it: {result} or {error} with the command's error text.
const invokeInPage = (driver, command, args = {}) =>
  driver.execute(
    'return window.__TONWICK_SHELL__.invoke(arguments[0], arguments[1]).then((result) => ({ result }), (error) => ({ error: String(error) }));',
    command,
    args,
  );

async function recorder(driver) {
  const { result, error } = await invokeInPage(driver, 'live_snapshot');
  if (error !== undefined) throw new Error(`live_snapshot: ${error}`);
  return result.snapshot;
}

// The takes of the library file, as the program last saved it.
async function savedTakes(folder) {
  const library = await readFile(join(folder, 'Tonwick', 'library.json'), 'utf8').catch(() => '{}');
  return JSON.parse(library).recordings ?? [];
}

// Opens the mini window with the main page's own button.
async function openMini(tonwick, driver) {
  await driver.switchToPage(pageOf('main'), '"main"\'s page');
  await eventually(() => driver.isEnabled('.mini-launch'), 'the mini recorder button to be ready');
  await driver.click('.mini-launch');
  return miniShown(tonwick);
}

async function miniShown(tonwick) {
  let mini;
  await eventually(async () => (mini = await visibleWindow(tonwick.pid, 'Tonwick Mini')) !== undefined, 'the mini window to show');
  return mini;
}

after(async () => {
  for (const driver of drivers.splice(0)) await driver.stop();
});

test('the mini window opened from the page is kept above in the work area\'s corner; closing "main" then only hides "main"', { skip }, async () => {
  const folder = await dataFolder();
  const { tonwick, driver } = await startDriven(folder);
  let main;
  const mini = await openMini(tonwick, driver);
  assert.ok((await windowStates(mini)).includes('_NET_WM_STATE_ABOVE'));
  const area = await workArea();
  const spacing = 16; // logical pixels at the scale of 1 that Xvfb has
  const rect = await outerRect(mini);
  assert.deepEqual(
    { right: rect.x + rect.width, bottom: rect.y + rect.height },
    { right: area.x + area.width - spacing, bottom: area.y + area.height - spacing },
  );

  const again = start(folder); // brings "main" back beside the mini window
  assert.deepEqual(await again.exited, { code: 0, signal: null });
  main = await tonwick.mainShown();
  await requestClose(main);
  await eventually(async () => (await visibleWindow(tonwick.pid, 'Tonwick')) === undefined, '"main" to go');
  assert.equal(tonwick.child.exitCode, null, 'the program goes on with the mini window');
  assert.ok((await windowsOf(tonwick.pid, 'Tonwick')).includes(main), '"main" is hidden, not destroyed');
  assert.equal(await visibleWindow(tonwick.pid, 'Tonwick Mini'), mini);
  assert.deepEqual(await tonwick.stop('SIGTERM'), { code: 0, signal: null });
});

// One hold-mode take with Space held in the active window: it records while
// the key is down and loops once the key is up.
async function holdSpaceTake(driver, folder, takesBefore) {
  await keyDown('space');
  try {
    await eventually(async () => (await recorder(driver)).phase === 'recording', 'the take to record');
  } finally {
    await keyUp('space');
  }
  await eventually(async () => (await savedTakes(folder)).length === takesBefore + 1, 'the take to be saved');
  assert.equal((await recorder(driver)).phase, 'loop_playback');
}

test('takes held with Space in "main" and in the mini window are saved and loop; a mini take ends when the window loses the focus', { skip }, async () => {
  const folder = await dataFolder();
  const { tonwick, main, driver } = await startDriven(folder);
  await driver.switchToPage(pageOf('main'), '"main"\'s page');
  await eventually(async () => (await driver.execute("return document.querySelector('[data-phase]')?.dataset.phase;")) === 'idle', 'the record pad to be ready');
  await activate(main);
  await holdSpaceTake(driver, folder, 0);

  const mini = await openMini(tonwick, driver);
  await driver.switchToPage(pageOf('mini'), 'the mini window\'s page');
  await eventually(() => driver.isEnabled('.mini-record'), 'the mini window\'s record button to be ready');
  assert.equal((await recorder(driver)).mode, 'hold_loop');
  await activate(mini);
  await holdSpaceTake(driver, folder, 1);

  await keyDown('space');
  try {
    await eventually(async () => (await recorder(driver)).phase === 'recording', 'the mini take to record');
    assert.equal((await savedTakes(folder)).length, 2);
    await activate(main);
    await eventually(async () => (await savedTakes(folder)).length === 3, 'the mini take to be saved');
    assert.equal((await recorder(driver)).phase, 'loop_playback');
  } finally {
    await keyUp('space');
  }
  assert.deepEqual(await tonwick.stop('SIGTERM'), { code: 0, signal: null });
});

test('a page\'s commands round-trip through the program; shell commands outside the grant are refused', { skip }, async () => {
  const { tonwick, driver } = await startDriven(await dataFolder());
  await driver.switchToPage(pageOf('main'), '"main"\'s page');
  const overview = await invokeInPage(driver, 'overview');
  assert.equal(typeof overview.result?.app_version, 'string', JSON.stringify(overview));
  assert.deepEqual(await invokeInPage(driver, 'plugin:app|version'), { result: overview.result.app_version });
  assert.deepEqual(await invokeInPage(driver, 'floating_window', { action: 'up' }), { error: 'unknown_floating_action' });
  const refused = [
    ['plugin:fs|read_text_file', { path: '/etc/passwd' }, 'plugin:fs|read_text_file not allowed on window "main"'],
    ['plugin:shell|execute', { program: 'sh' }, 'plugin:shell|execute not allowed on window "main"'],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, 'not allowed to open the address file:///etc/passwd'],
  ];
  for (const [command, args, error] of refused) {
    assert.deepEqual(await invokeInPage(driver, command, args), { error }, command);
  }
  assert.deepEqual(await tonwick.stop('SIGTERM'), { code: 0, signal: null });
});

test('a mini take that cannot be saved when the mini window is closed reaches its page as "mini-error"; the mini window stays', { skip }, async () => {
  const folder = await dataFolder();
  const { tonwick, driver } = await startDriven(folder);
  await driver.switchToPage(pageOf('main'), '"main"\'s page');
  assert.deepEqual(await invokeInPage(driver, 'floating_window', { action: 'show' }), { result: null });
  const mini = await miniShown(tonwick);
  await driver.switchToPage(pageOf('mini'), 'the mini window\'s page');
  await driver.execute(
    "window.received = []; return window.__TONWICK_SHELL__.listen('mini-error', (payload) => window.received.push(payload)).then(() => true);",
  );
  assert.equal((await invokeInPage(driver, 'mini_record_action', { action: 'continuous' })).error, undefined);
  const started = await invokeInPage(driver, 'mini_record_action', { action: 'toggle' });
  assert.equal(started.result?.snapshot?.phase, 'recording', JSON.stringify(started));

  const audio = join(folder, 'Tonwick', 'audio');
  await rename(audio, `${audio}-away`);
  await writeFile(audio, ''); // a file where the take files go
  await requestClose(mini);
  await eventually(async () => (await driver.execute('return window.received.length;')) > 0, 'the "mini-error" event');
  assert.deepEqual(await driver.execute('return window.received;'), ['Not a directory (os error 20)']);
  assert.equal(await visibleWindow(tonwick.pid, 'Tonwick Mini'), mini);
  assert.deepEqual(await savedTakes(folder), []);
  assert.deepEqual(await tonwick.stop('SIGTERM'), { code: 0, signal: null });
});

// The program that twk-mcp started on its own, found by its window and its data folder.
async function launchedProgram(folder) {
  for (const window of await windowsOf(undefined, 'Tonwick', { visible: true })) {
    const pid = await windowPid(window);
    const environment = await readFile(`/proc/${pid}/environ`, 'utf8').catch(() => '');
    if (environment.split('\0').includes(`LOCALAPPDATA=${folder}`)) return { window, pid };
  }
  return undefined;
}

// A process that has ended but is not reaped yet (by init, here) counts as gone.
async function processGone(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => undefined);
  return stat === undefined || stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
}

test('twk-mcp\'s launch_app starts Tonwick with --mcp-launch and brings "main" forward once the bridge answers', { skip }, async () => {
  const folder = await dataFolder({ assistantAccess: true });
  const bin = join(folder, 'bin');
  await mkdir(bin);
  await copyFile(server, join(bin, 'twk-mcp'));
  await symlink(program, join(bin, 'Tonwick'));

  const client = new Client({ name: 'tonwick-e2e-program', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: join(bin, 'twk-mcp'), args: [], env: programEnv(folder), stderr: 'inherit' });
  await client.connect(transport);
  let launched;
  try {
    const result = await client.callTool({ name: 'launch_app', arguments: {} }, undefined, { timeout: 120000 });
    assert.equal(result.isError, false, result.content[0].text);
    await eventually(async () => (launched = await launchedProgram(folder)) !== undefined, 'the launched program\'s "main" to show');
    await inFront(launched.window);
    const status = await client.callTool({ name: 'get_status', arguments: {} });
    assert.equal(status.isError, false, status.content[0].text);
    assert.equal(status.structuredContent.available, true);
  } finally {
    await client.close();
    if (launched) {
      process.kill(launched.pid, 'SIGTERM');
      await eventually(() => processGone(launched.pid), 'the launched program to end');
    }
  }
});
