// twk-mcp driven by the official MCP SDK client, with the test host serving the
// real studio and library over the bridge folder. TWK_MCP and TONWICK_TEST_HOST
// name the two programs of the dev build (scripts/test passes them).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ResourceUpdatedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';
import { bridgeServing, eventually } from './support.js';

const server = process.env.TWK_MCP;
const host = process.env.TONWICK_TEST_HOST;
if (!server || !host) throw new Error('TWK_MCP and TONWICK_TEST_HOST must name the programs');

async function connect(localAppData) {
  const client = new Client({ name: 'tonwick-e2e', version: '1.0.0' });
  const errors = [];
  client.onerror = (error) => errors.push(error);
  const transport = new StdioClientTransport({ command: server, args: [], env: { LOCALAPPDATA: localAppData }, stderr: 'inherit' });
  await client.connect(transport);
  return { client, errors };
}

const text = (result) => result.content[0].text;

let folder;
let hostProcess;
let client;
let errors;

before(async () => {
  folder = await mkdtemp(join(tmpdir(), 'tonwick-e2e-'));
  const data = join(folder, 'Tonwick');
  await mkdir(data, { recursive: true });
  const permissions = { enabled: true, library: true, taxonomy_manage: true, taxonomy_read: true, transcript: true };
  await writeFile(join(data, 'library.json'), JSON.stringify({ schema: 1, permissions }));
  hostProcess = spawn(host, [], { env: { LOCALAPPDATA: folder }, stdio: ['ignore', 'ignore', 'inherit'] });
  await bridgeServing(folder);
  ({ client, errors } = await connect(folder));
});

after(async () => {
  await client?.close();
  if (hostProcess && hostProcess.exitCode === null) {
    const exited = new Promise((resolve) => hostProcess.once('exit', resolve));
    hostProcess.kill('SIGTERM');
    await exited;
  }
  await rm(folder, { recursive: true, force: true });
});

test('negotiates the protocol and names itself', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'tonwick-linux', version: '0.7.0' });
  assert.deepEqual(client.getServerCapabilities(), { resources: { listChanged: true, subscribe: true }, tools: {} });
  assert.match(client.getInstructions(), /^ The dedicated Tonwick coaching skill is optional\./);
});

test('lists the 38 tools', async () => {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 38);
  assert.equal(new Set(tools.map((tool) => tool.name)).size, 38);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object');
    assert.equal(tool.annotations.openWorldHint, false);
  }
});

test('creates a session that list_sessions and the library file show', async () => {
  const created = await client.callTool({ name: 'create_session', arguments: { title: 'Greeting', script: '안녕하세요', goal: 'Even pace' } });
  assert.equal(created.isError, false, text(created));
  const id = created.structuredContent.session_id;
  assert.match(id, /^[0-9a-f-]{36}$/);
  assert.deepEqual(JSON.parse(text(created)), created.structuredContent);

  const listed = await client.callTool({ name: 'list_sessions', arguments: {} });
  assert.equal(listed.isError, false, text(listed));
  assert.ok(listed.structuredContent.sessions.some((session) => session.id === id));

  const library = JSON.parse(await readFile(join(folder, 'Tonwick', 'library.json'), 'utf8'));
  const stored = library.sessions.find((session) => session.id === id);
  assert.equal(stored?.script, '안녕하세요');
});

test('refuses invalid arguments and unknown tools as tool errors', async () => {
  const invalid = await client.callTool({ name: 'create_session', arguments: { title: '', script: 's', goal: 'g' } });
  assert.equal(invalid.isError, true);
  assert.equal(text(invalid), 'invalid_arguments: "" is shorter than 1 character');
  assert.equal(invalid.structuredContent, undefined);

  const extra = await client.callTool({ name: 'get_taxonomy', arguments: { x: 1 } });
  assert.equal(text(extra), "invalid_arguments: Additional properties are not allowed ('x' was unexpected)");

  const unknown = await client.callTool({ name: 'get_sessions', arguments: {} });
  assert.equal(unknown.isError, true);
  assert.equal(text(unknown), 'unknown_tool');
});

test('cancelling a waiting call frees its id at once and the server sends nothing more for it', async () => {
  const created = await client.callTool({ name: 'create_session', arguments: { title: 'Wait', script: 'a', goal: 'b' } });
  const { session_id, event_cursor } = created.structuredContent;
  const abort = new AbortController();
  const waiting = client.callTool(
    { name: 'wait_for_practice_event', arguments: { session_id, after_cursor: event_cursor, timeout_seconds: 60 } },
    undefined,
    { signal: abort.signal, timeout: 120000 },
  );
  await client.ping(); // the call has reached the server
  abort.abort('no longer needed');
  await assert.rejects(waiting);
  const status = await client.callTool({ name: 'get_status', arguments: {} });
  assert.equal(status.isError, false, text(status));
  // Its exchange has ended (no request is left in the bridge folder), and no answer came for it.
  await eventually(async () => !(await readdir(join(folder, 'Tonwick', 'MCPBridge'))).some((name) => name.endsWith('.request.json')), 'the end of the cancelled exchange');
  await client.ping();
  assert.deepEqual(errors.filter((error) => /unknown message ID/.test(error.message)), []);
});

test('lists, reads and subscribes to a session\'s events and hears of new ones', async () => {
  const created = await client.callTool({ name: 'create_session', arguments: { title: 'Events', script: 'a', goal: 'b' } });
  const id = created.structuredContent.session_id;
  const uri = `tonwick://sessions/${id}/events`;

  const { resources } = await client.listResources();
  assert.deepEqual(resources.find((resource) => resource.uri === uri), { mimeType: 'application/json', name: 'Practice events', uri });

  const read = await client.readResource({ uri });
  assert.equal(read.contents.length, 1);
  assert.equal(read.contents[0].uri, uri);
  assert.equal(read.contents[0].mimeType, 'application/json');
  assert.ok(Array.isArray(JSON.parse(read.contents[0].text).events));

  const updates = [];
  client.setNotificationHandler(ResourceUpdatedNotificationSchema, (notification) => updates.push(notification.params.uri));
  assert.deepEqual(await client.subscribeResource({ uri }), {});
  const ended = await client.callTool({ name: 'end_session', arguments: { session_id: id } });
  assert.equal(ended.isError, false, text(ended));
  await eventually(() => updates.includes(uri), 'the update notification');

  const after = await client.readResource({ uri });
  assert.ok(JSON.parse(after.contents[0].text).events.some((event) => JSON.stringify(event).includes('session.ended')));
  assert.deepEqual(await client.unsubscribeResource({ uri }), {});
});

// The status file's token: the running instance of the application.
async function instanceToken() {
  return JSON.parse(await readFile(join(folder, 'Tonwick', 'MCPBridge', 'status.json'), 'utf8')).token;
}

test('a subscription outlives a restart of the application and hears of events after it', async () => {
  const created = await client.callTool({ name: 'create_session', arguments: { title: 'Restart', script: 'a', goal: 'b' } });
  const id = created.structuredContent.session_id;
  const uri = `tonwick://sessions/${id}/events`;
  const updates = [];
  client.setNotificationHandler(ResourceUpdatedNotificationSchema, (notification) => updates.push(notification.params.uri));
  assert.deepEqual(await client.subscribeResource({ uri }), {});

  const before = await instanceToken();
  const exited = new Promise((resolve) => hostProcess.once('exit', resolve));
  hostProcess.kill('SIGTERM');
  await exited;
  hostProcess = spawn(host, [], { env: { LOCALAPPDATA: folder }, stdio: ['ignore', 'ignore', 'inherit'] });
  await eventually(async () => (await instanceToken().catch(() => before)) !== before, 'the new instance');

  const ended = await client.callTool({ name: 'end_session', arguments: { session_id: id } });
  assert.equal(ended.isError, false, text(ended));
  await eventually(() => updates.includes(uri), 'the update notification after the restart');
  assert.deepEqual(await client.unsubscribeResource({ uri }), {});
});

test('resource errors are JSON-RPC errors', async () => {
  await assert.rejects(client.readResource({ uri: 'tonwick://sessions//events' }), (error) => error.code === -32000 && /invalid_resource/.test(error.message));
});

test('a flood of resource reads is refused beyond what runs, and another client is still served', async () => {
  const created = await client.callTool({ name: 'create_session', arguments: { title: 'Flood', script: 'a', goal: 'b' } });
  const uri = `tonwick://sessions/${created.structuredContent.session_id}/events`;
  const other = await connect(folder);
  try {
    const reads = Array.from({ length: 5000 }, () => client.readResource({ uri }).then(() => 'read', (error) => error));
    const status = await other.client.callTool({ name: 'get_status', arguments: {} });
    assert.equal(status.isError, false, text(status));
    assert.equal(status.structuredContent.available, true);
    const outcomes = await Promise.all(reads);
    const refused = outcomes.filter((outcome) => outcome !== 'read');
    assert.ok(outcomes.includes('read'));
    assert.ok(refused.length > 0);
    for (const error of refused) {
      assert.equal(error.code, -32600, error.message);
      assert.match(error.message, /Too many requests/);
    }
    assert.equal((await client.readResource({ uri })).contents[0].uri, uri);
  } finally {
    await other.client.close();
  }
});

// Writes `input` to a server of its own without ending it: the server must stop by itself.
async function stoppedBy(input) {
  const child = spawn(server, [], { env: { LOCALAPPDATA: folder }, stdio: ['pipe', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (data) => { stdout += data; });
  child.stderr.on('data', (data) => { stderr += data; });
  child.stdin.on('error', () => {}); // it stops reading before the rest of a cut line is written
  const closed = once(child, 'close');
  child.stdin.write(input);
  const [code] = await closed;
  child.stdin.destroy();
  return { code, stdout, stderr };
}

test('input the server cannot read on ends it with a reason and a failure status', async () => {
  const notUtf8 = Buffer.concat([Buffer.from('{"jsonrpc":"2.0","id":1,"method":"ping","x":"'), Buffer.from([0xff]), Buffer.from('"}\n')]);
  const bad = await stoppedBy(notUtf8);
  assert.equal(bad.stdout, '');
  assert.match(bad.stderr, /^\[mcp\] stopping: the input is not valid UTF-8\n$/);
  assert.notEqual(bad.code, 0);

  const cut = await stoppedBy(Buffer.alloc(2_000_000, ' '));
  assert.equal(cut.stdout, '{"error":{"code":-32700,"message":"Message too large"},"id":null,"jsonrpc":"2.0"}\n');
  assert.match(cut.stderr, /^\[mcp\] stopping: a line is longer than the read limit\n$/);
  assert.notEqual(cut.code, 0);
});

test('without the application get_status answers offline and other tools are unavailable', async () => {
  const empty = await mkdtemp(join(tmpdir(), 'tonwick-e2e-offline-'));
  const offline = await connect(empty);
  try {
    const status = await offline.client.callTool({ name: 'get_status', arguments: {} });
    assert.equal(status.isError, false);
    assert.deepEqual(status.structuredContent, { automatic_recording: false, available: false, platform: 'linux' });
    const create = await offline.client.callTool({ name: 'create_session', arguments: { title: 't', script: 's', goal: 'g' } });
    assert.equal(create.isError, true);
    assert.equal(text(create), 'app_unavailable');
  } finally {
    await offline.client.close();
    await rm(empty, { recursive: true, force: true });
  }
});
