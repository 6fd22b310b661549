// twk-mcp started as an MCP client starts it: the SDK's client with its default
// environment (HOME, LOGNAME, PATH, SHELL, TERM, USER: no display, no data
// folder). The graphical session it has to find is a test session put where a
// desktop's is: in a private mount namespace (unshare --mount, root only), a
// tmpfs on /run/user with the test's runtime folder at /run/user/<uid>, whose
// "bus" is a private dbus-daemon on which the stand-in for the systemd user
// manager (tests/fake_user_manager) holds the test display, sound server and
// data folder. Nothing of the machine's /run/user is seen or touched.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readlink, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';
import { eachOf, endProcessesWith, environmentOf, eventually, launchApp, launchedProgram, removeDataFolder } from './support.js';

const server = process.env.TWK_MCP;
if (!server) throw new Error('TWK_MCP must name the server of the build');
const buildFolder = dirname(server);
const userManager = join(buildFolder, 'tests', 'fake_user_manager');

function whySkip() {
  if (!process.env.DISPLAY && process.env.TONWICK_REQUIRE_DISPLAY !== '1') {
    return 'no X display (run scripts/test, or start scripts/x-session and export its env)';
  }
  if (process.getuid() !== 0) return 'needs root: the test session is mounted at /run/user/<uid> in a private mount namespace';
  if (!existsSync('/run/user')) return 'there is no /run/user to mount the test session on';
  const tried = spawnSync('unshare', ['--mount', '--propagation', 'private', 'true'], { encoding: 'utf8' });
  if (tried.error || tried.status !== 0) {
    return `unshare --mount is not permitted here: ${tried.error?.message ?? tried.stderr.trim()}`;
  }
  return false;
}
const skip = whySkip();

// A bus that starts none of the machine's services.
const busConfiguration = fileURLToPath(new URL('../fake_user_manager/session-bus.conf', import.meta.url));

// Mounts the session's runtime folder ($2) at /run/user/$1 over a tmpfs, then
// becomes the server ($3) with the environment it was given (the shell's own
// PWD taken out again).
const intoTheSession =
  'mount -t tmpfs -o mode=0755 tmpfs /run/user && mkdir -m 0700 "/run/user/$1" && ' +
  'mount --bind "$2" "/run/user/$1" && exec env -u PWD "$3"';

const children = [];
const folders = [];
// The session's data folders, named to the programs started there by XDG_DATA_HOME.
const dataFolders = [];

const ended = (child) => child.exitCode !== null || child.signalCode !== null;

// Each step runs even when one before it failed. A program that launch_app
// started is ended by its data folder, also one a failed test never saw.
after(() =>
  eachOf(
    [
      ...dataFolders.map((data) => () => removeDataFolder(data, 'XDG_DATA_HOME')),
      ...children.filter((child) => !ended(child)).map((child) => async () => {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }),
      ...folders.map((folder) => () => rm(folder, { recursive: true, force: true })),
    ],
    'cleaning up after the sessions',
  ),
);

// Starts a helper process and waits for its first line, which it writes once it is ready.
function startReady(command, args) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  children.push(child);
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.slice(0, text.indexOf('\n')));
    });
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`${command} ended (${code}) before it was ready`)));
  });
}

// A session whose user manager holds `environment`; its data folder grants the assistant access.
async function testSession(environment) {
  const folder = await mkdtemp(join(tmpdir(), 'tonwick-e2e-session-'));
  folders.push(folder);
  const runtime = join(folder, 'runtime');
  const data = join(folder, 'data');
  dataFolders.push(data);
  await mkdir(runtime, { mode: 0o700 });
  await mkdir(join(data, 'Tonwick'), { recursive: true });
  const permissions = { enabled: true, library: true, taxonomy_manage: true, taxonomy_read: true, transcript: true };
  await writeFile(join(data, 'Tonwick', 'library.json'), JSON.stringify({ schema: 1, permissions }));
  const address = `unix:path=${join(runtime, 'bus')}`;
  await startReady('dbus-daemon', [`--config-file=${busConfiguration}`, `--address=${address}`, '--nofork', '--nopidfile', '--print-address=1']);
  const entries = Object.entries(environment(data)).map(([name, value]) => `${name}=${value}`);
  assert.equal(await startReady(userManager, [address, ...entries]), 'ready');
  return { runtime, data };
}

// The SDK's client connected to twk-mcp inside the session; no `env`: the SDK's default environment.
async function connectInSession(runtime) {
  const transport = new StdioClientTransport({
    command: 'unshare',
    args: ['--mount', '--propagation', 'private', '--', 'sh', '-c', intoTheSession, 'sh', String(process.getuid()), runtime, server],
    stderr: 'inherit',
  });
  const client = new Client({ name: 'tonwick-e2e-session', version: '1.0.0' });
  await client.connect(transport);
  return { client, serverPid: transport.pid };
}

const desktopSession = (data) => ({
  DISPLAY: process.env.DISPLAY,
  XDG_DATA_HOME: data,
  XDG_SESSION_TYPE: 'x11',
  ...(process.env.PULSE_SERVER ? { PULSE_SERVER: process.env.PULSE_SERVER } : {}),
  SSH_AUTH_SOCK: '/run/user/0/keyring/ssh',
});

test('with only the SDK\'s default environment, launch_app starts Tonwick of the build folder on the session\'s display, in its data folder', { skip }, async () => {
  const { runtime, data } = await testSession(desktopSession);
  const { client, serverPid } = await connectInSession(runtime);
  let program;
  try {
    const serverNames = (await environmentOf(serverPid)).map((entry) => entry.slice(0, entry.indexOf('=')));
    assert.deepEqual(serverNames.sort(), Object.keys(getDefaultEnvironment()).sort());

    const result = await launchApp(client, data);
    assert.equal(result.isError, false, result.content[0].text);
    await eventually(async () => (program = await launchedProgram(`XDG_DATA_HOME=${data}`)) !== undefined, 'the launched program\'s "main" to show');
    assert.equal(await readlink(`/proc/${program.pid}/exe`), await realpath(join(buildFolder, 'Tonwick')));
    const environment = await environmentOf(program.pid);
    for (const entry of [`DISPLAY=${process.env.DISPLAY}`, `XDG_RUNTIME_DIR=/run/user/${process.getuid()}`, `DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/${process.getuid()}/bus`]) {
      assert.ok(environment.includes(entry), entry);
    }
    if (process.env.PULSE_SERVER) assert.ok(environment.includes(`PULSE_SERVER=${process.env.PULSE_SERVER}`));
    assert.ok(!environment.some((entry) => entry.startsWith('SSH_AUTH_SOCK=')), 'only the session\'s desktop variables come along');

    const status = await client.callTool({ name: 'get_status', arguments: {} });
    assert.equal(status.isError, false, status.content[0].text);
    assert.equal(status.structuredContent.available, true);
    assert.ok(existsSync(join(data, 'Tonwick', 'MCPBridge', 'status.json')), 'the program serves the session\'s data folder');
  } finally {
    await client.close();
    await endProcessesWith(`XDG_DATA_HOME=${data}`);
  }
});

test('when the session names no display, launch_app says so and starts nothing', { skip }, async () => {
  const { runtime, data } = await testSession((folder) => ({ XDG_DATA_HOME: folder }));
  const { client } = await connectInSession(runtime);
  try {
    const result = await client.callTool({ name: 'launch_app', arguments: {} });
    assert.equal(result.isError, true);
    const folder = `/run/user/${process.getuid()}`;
    assert.equal(
      result.content[0].text,
      'app_unavailable: no graphical session: DISPLAY and WAYLAND_DISPLAY are not set; ' +
        `the systemd user manager's environment names no display; ${folder} holds no wayland-0`,
    );
    assert.ok(!existsSync(join(data, 'Tonwick', 'MCPBridge')), 'no program started in the session\'s data folder');
  } finally {
    await client.close();
  }
});
