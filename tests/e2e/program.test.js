// The real desktop program Tonwick on the private X display of scripts/x-session
// (Xvfb with openbox) and the private sound server of scripts/pulse-daemon,
// each start in a data folder of its own. What a person sees is read from the
// display (x11.js); that the page loaded and its first command was answered is
// read from the program's start-up trace (TONWICK_TRACE_STARTUP=1).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { access, lstat, mkdir, mkdtemp, readFile, readlink, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { bridgeServing, eachOf, eventually, launchApp, launchedProgram, removeDataFolder } from './support.js';
import { activate, activeWindow, keyDown, keyUp, minimize, outerRect, requestClose, visibleWindow, windowIconSizes, windowStates, windowsOf, workArea } from './x11.js';
import { Driver, automationAddress, automationEnv } from './webdriver.js';
import { pointerClick, recordsSound } from './driven-program.js';

const program = process.env.TONWICK_PROGRAM;
const server = process.env.TWK_MCP;
if (!program || !server) throw new Error('TONWICK_PROGRAM and TWK_MCP must name the programs');
const displayMissing = !process.env.DISPLAY && process.env.TONWICK_REQUIRE_DISPLAY !== '1';
const skip = displayMissing && 'no X display (run scripts/test, or start scripts/x-session and export its env)';

const run = promisify(execFile);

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
// WebDriver sessions (webdriver.js) on programs of this file.
const drivers = [];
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

// Each step runs even when one before it failed. The programs that twk-mcp
// started are ended by their data folder, also those a failed test never saw;
// the folders go last, after every program that ran in them.
after(() =>
  eachOf(
    [
      ...drivers.splice(0).map((driver) => () => driver.stop()),
      ...running.map((left) => () => left.stop('SIGKILL')),
      ...folders.map((folder) => () => removeDataFolder(folder)),
    ],
    'cleaning up after the programs',
  ),
);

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

// Opens the mini window with the main page's own button, clicked with the
// pointer. (The driver's own click waits for the page to have taken it, and the
// page of the window that the click minimises may leave that wait unanswered.)
async function openMini(tonwick, driver) {
  await driver.switchToPage(pageOf('main'), '"main"\'s page');
  await eventually(() => driver.isEnabled('.mini-launch'), 'the mini recorder button to be ready');
  await pointerClick(driver, await tonwick.mainShown(), '.mini-launch');
  return miniShown(tonwick);
}

async function miniShown(tonwick) {
  let mini;
  await eventually(async () => (mini = await visibleWindow(tonwick.pid, 'Tonwick Mini')) !== undefined, 'the mini window to show');
  return mini;
}

test('the mini window opened from the page is kept above in the work area\'s corner, both windows carry the application icon; closing "main" then only hides "main"', { skip }, async () => {
  const folder = await dataFolder();
  const { tonwick, driver } = await startDriven(folder);
  const shownMain = await tonwick.mainShown();
  const mini = await openMini(tonwick, driver);
  assert.ok((await windowStates(mini)).includes('_NET_WM_STATE_ABOVE'));
  const area = await workArea();
  const spacing = 16; // logical pixels at the scale of 1 that Xvfb has
  const rect = await outerRect(mini);
  assert.deepEqual(
    { right: rect.x + rect.width, bottom: rect.y + rect.height },
    { right: area.x + area.width - spacing, bottom: area.y + area.height - spacing },
  );

  const again = start(folder); // hands over; "main", minimized by the mini window, stays minimized
  assert.deepEqual(await again.exited, { code: 0, signal: null });
  assert.equal(await visibleWindow(tonwick.pid, 'Tonwick'), undefined);
  assert.ok((await windowStates(shownMain)).includes('_NET_WM_STATE_HIDDEN'));
  await activate(shownMain);
  const main = await tonwick.mainShown();
  assert.equal(main, shownMain);
  const windowIcons = [16, 32, 48, 64, 128].map((size) => [size, size]);
  assert.deepEqual(await windowIconSizes(main), windowIcons, '"main" carries the application icon');
  assert.deepEqual(await windowIconSizes(mini), windowIcons, 'the mini window carries the application icon');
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
    await eventually(() => recordsSound(driver), 'the take to record sound');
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
    await eventually(() => recordsSound(driver), 'the mini take to record sound');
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
  // The program writes takes into the folder it opened at start, wherever that is moved: removed, it takes no file.
  await rm(audio, { recursive: true });
  await requestClose(mini);
  await eventually(async () => (await driver.execute('return window.received.length;')) > 0, 'the "mini-error" event');
  assert.deepEqual(await driver.execute('return window.received;'), ['take_not_saved: No such file or directory (os error 2)']);
  // Waited for: on a loaded machine the window manager's handling of the refused close can lag
  // behind the event. A window hidden for good still fails, with what the window manager says of it.
  await eventually(async () => (await visibleWindow(tonwick.pid, 'Tonwick Mini')) === mini, 'the mini window to stay shown', 15000)
    .catch(async (error) => {
      const found = await windowsOf(tonwick.pid, 'Tonwick Mini');
      const states = await Promise.all(found.map((window) => windowStates(window).catch((gone) => gone.message)));
      throw new Error(`${error.message}: windows ${JSON.stringify(found)}, states ${JSON.stringify(states)}`);
    });
  assert.deepEqual(await savedTakes(folder), []);
  assert.deepEqual(await tonwick.stop('SIGTERM'), { code: 0, signal: null });
});

// An MCP SDK client of the twk-mcp at `command`, for the data folder `folder`.
async function mcpClient(command, args, folder, extraEnv = {}) {
  const client = new Client({ name: 'tonwick-e2e-program', version: '1.0.0' });
  const transport = new StdioClientTransport({ command, args, env: programEnv(folder, extraEnv), stderr: 'inherit' });
  await client.connect(transport);
  return client;
}

async function assertRunning(client) {
  const status = await client.callTool({ name: 'get_status', arguments: {} });
  assert.equal(status.isError, false, status.content[0].text);
  assert.equal(status.structuredContent.available, true);
}

// launch_app through `client`: the program that it started, with "main" shown in front.
async function launchThrough(client, folder) {
  const result = await launchApp(client, folder);
  assert.equal(result.isError, false, result.content[0].text);
  let launched;
  await eventually(async () => (launched = await launchedProgram(`LOCALAPPDATA=${folder}`)) !== undefined, 'the launched program\'s "main" to show');
  await inFront(launched.window);
  return launched;
}

const executableOf = (pid) => readlink(`/proc/${pid}/exe`);

test('twk-mcp of the build folder starts the Tonwick beside it with --mcp-launch and brings "main" forward once the bridge answers', { skip }, async () => {
  const folder = await dataFolder({ assistantAccess: true });
  const client = await mcpClient(server, [], folder);
  try {
    const launched = await launchThrough(client, folder);
    assert.equal(await executableOf(launched.pid), await realpath(program));
    assert.deepEqual((await readFile(`/proc/${launched.pid}/cmdline`, 'utf8')).split('\0').slice(1), ['--mcp-launch', '']);
    await assertRunning(client);
  } finally {
    await client.close();
  }
});

// The snippet of the snapshot's "mcp_config" as the settings dialog shows it, read back as a client's configuration.
async function mcpConfigServer(driver) {
  await driver.switchToPage(pageOf('main'), '"main"\'s page');
  const { result, error } = await invokeInPage(driver, 'overview');
  if (error !== undefined) throw new Error(`overview: ${error}`);
  return JSON.parse(JSON.stringify(result.mcp_config, null, 2)).mcpServers.tonwick;
}

test('the snapshot\'s "mcp_config" names the twk-mcp beside the program, and a client configured with it as it stands reaches the program', { skip }, async () => {
  const folder = await dataFolder({ assistantAccess: true });
  const { tonwick, driver } = await startDriven(folder);
  await bridgeServing(folder);
  const configured = await mcpConfigServer(driver);
  assert.deepEqual(configured, { command: await realpath(server), args: [] });
  const client = await mcpClient(configured.command, configured.args, folder);
  try {
    await assertRunning(client);
  } finally {
    await client.close();
  }
  assert.deepEqual(await tonwick.stop('SIGTERM'), { code: 0, signal: null });
});

// The installed tree: cmake --install of this build into a prefix of its own
// (with a blank in its path, as a home folder may have).
const buildFolder = process.env.TONWICK_BUILD_DIR;
const installSkip = skip || (!buildFolder && 'TONWICK_BUILD_DIR must name the build folder to install from');
const appId = 'com.tonwick.windows';
const themeIconSizes = [16, 24, 32, 48, 64, 128, 256, 512];

async function install() {
  const prefix = await mkdtemp(join(tmpdir(), 'tonwick install-'));
  folders.push(prefix);
  await run('cmake', ['--install', buildFolder, '--prefix', prefix]);
  return realpath(prefix);
}
let installing;
const installedPrefix = () => (installing ??= install());

// A PNG file's width and height, from its header.
async function pngSize(file) {
  const bytes = await readFile(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// The desktop entry's keys and values (one group, no localised keys).
async function desktopEntry(file) {
  const lines = (await readFile(file, 'utf8')).split('\n').filter((line) => line && !line.startsWith('['));
  return Object.fromEntries(lines.map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
}

// The one argument of a quoted Exec value, with the entry's escapes undone.
function execPath(exec) {
  const unescaped = exec.replaceAll('\\\\', '\\');
  assert.match(unescaped, /^"(?:[^"`$\\]|\\["`$\\])*"$/, exec);
  return unescaped.slice(1, -1).replace(/\\(["`$\\])/g, '$1');
}

test('cmake --install lays out the program folder under lib/, its links on bin/, the desktop entry and the icon in the hicolor sizes', { skip: installSkip }, async () => {
  const prefix = await installedPrefix();
  const programFolder = join(prefix, 'lib', 'tonwick');
  for (const name of ['Tonwick', 'twk-mcp']) {
    const link = join(prefix, 'bin', name);
    assert.ok((await lstat(link)).isSymbolicLink(), link);
    assert.equal(await realpath(link), join(programFolder, name));
  }
  await access(join(programFolder, 'tonwick-codecs.so'));

  const entryFile = join(prefix, 'share', 'applications', `${appId}.desktop`);
  await run('desktop-file-validate', [entryFile]);
  const entry = await desktopEntry(entryFile);
  assert.equal(entry.Type, 'Application');
  assert.equal(entry.Name, 'Tonwick');
  assert.equal(entry.Icon, appId);
  assert.equal(execPath(entry.Exec), join(prefix, 'bin', 'Tonwick'));
  assert.equal(await realpath(execPath(entry.Exec)), join(programFolder, 'Tonwick'));

  const icons = join(prefix, 'share', 'icons', 'hicolor');
  for (const size of themeIconSizes) {
    assert.deepEqual(await pngSize(join(icons, `${size}x${size}`, 'apps', `${appId}.png`)), [size, size]);
  }
  assert.match(await readFile(join(icons, 'scalable', 'apps', `${appId}.svg`), 'utf8'), /<svg /);
});

test('the installed twk-mcp, started through its link on bin/, starts the installed Tonwick, whose "mcp_config" names the twk-mcp in the program folder', { skip: installSkip }, async () => {
  const prefix = await installedPrefix();
  const programFolder = join(prefix, 'lib', 'tonwick');
  const folder = await dataFolder({ assistantAccess: true });
  const address = await automationAddress();
  const client = await mcpClient(join(prefix, 'bin', 'twk-mcp'), [], folder, automationEnv(address));
  try {
    const launched = await launchThrough(client, folder);
    assert.equal(await executableOf(launched.pid), join(programFolder, 'Tonwick'));
    await assertRunning(client);

    const driver = await Driver.attach(address);
    drivers.push(driver);
    const configured = await mcpConfigServer(driver);
    assert.deepEqual(configured, { command: join(programFolder, 'twk-mcp'), args: [] });
    const configuredClient = await mcpClient(configured.command, configured.args, folder);
    try {
      await assertRunning(configuredClient);
    } finally {
      await configuredClient.close();
    }
  } finally {
    await client.close();
  }
});
