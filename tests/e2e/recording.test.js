// A take recorded end to end: the headless application with the real audio
// engine on the private sound server of scripts/pulse-daemon, twk-mcp driven
// by the MCP SDK client, and the record button pressed through the test host's
// command channel as the web UI would press it. A tone played into the default
// sink reaches the recorder through the sink's monitor, the default source.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { ResourceUpdatedNotificationSchema } from '@modelcontextprotocol/sdk/types.js';
import { CommandChannel, bridgeServing, eventually, pulseEnv, toneWav } from './support.js';

const server = process.env.TWK_MCP;
const host = process.env.TONWICK_TEST_HOST;
if (!server || !host) throw new Error('TWK_MCP and TONWICK_TEST_HOST must name the programs');

const soundServerMissing = pulseEnv.PULSE_SERVER === undefined && process.env.TONWICK_REQUIRE_SOUND_SERVER !== '1';

const text = (result) => result.content[0].text;

let folder;
let hostProcess;
let channel;
let client;

before(async () => {
  if (soundServerMissing) return;
  folder = await mkdtemp(join(tmpdir(), 'tonwick-e2e-recording-'));
  hostProcess = spawn(host, ['--mcp-launch', '--audio=pulse'], {
    env: { LOCALAPPDATA: folder, TONWICK_TEST_MCP_ENABLED: '1', ...pulseEnv },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  channel = new CommandChannel(hostProcess);
  await bridgeServing(folder);
  client = new Client({ name: 'tonwick-e2e-recording', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: server, args: [], env: { LOCALAPPDATA: folder, ...pulseEnv }, stderr: 'inherit' });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  if (hostProcess && hostProcess.exitCode === null) {
    const exited = new Promise((resolve) => hostProcess.once('exit', resolve));
    hostProcess.kill('SIGTERM');
    assert.equal(await exited, 0);
  }
  if (folder) await rm(folder, { recursive: true, force: true });
});

test('a take recorded in the application reaches the assistant as recording.saved', { skip: soundServerMissing && 'no sound server (run scripts/test, or start scripts/pulse-daemon and export its env)' }, async () => {
  const created = await client.callTool({ name: 'create_session', arguments: { title: 'Take', script: '가나다라', goal: 'Steady voice' } });
  assert.equal(created.isError, false, text(created));
  const sessionId = created.structuredContent.session_id;

  assert.equal((await channel.windowState('main')).visible, false); // started as twk-mcp starts it
  const prepared = await client.callTool({ name: 'prepare_recording', arguments: { session_id: sessionId } });
  assert.equal(prepared.isError, false, text(prepared));
  const cursor = prepared.structuredContent.event_cursor;
  await eventually(async () => (await channel.windowState('main')).focused === true, 'the practice window to come forward');
  assert.equal((await channel.windowState('main')).visible, true);

  const uri = `tonwick://sessions/${sessionId}/events`;
  const updates = [];
  client.setNotificationHandler(ResourceUpdatedNotificationSchema, (notification) => updates.push(notification.params.uri));
  assert.deepEqual(await client.subscribeResource({ uri }), {});
  const waiting = client.callTool(
    { name: 'wait_for_practice_event', arguments: { session_id: sessionId, after_cursor: cursor, timeout_seconds: 60 } },
    undefined,
    { timeout: 120000 },
  );
  waiting.catch(() => {}); // awaited below; a failure before then must not go unhandled

  // Preparing a recording leaves the recorder in continuous mode; the pad holds to record.
  const before = await channel.command('live_snapshot');
  assert.equal(before.snapshot.phase, 'idle');
  if (before.snapshot.mode !== 'hold_loop') await channel.command('record_action', { action: 'hold_loop' });

  const tone = join(folder, 'tone.wav');
  await writeFile(tone, toneWav());
  const pressed = await channel.command('record_action', { action: 'press' });
  assert.equal(pressed.snapshot.phase, 'recording');
  const player = spawn('paplay', [tone], { env: { ...process.env, ...pulseEnv }, stdio: 'ignore' });
  try {
    await eventually(async () => {
      const { snapshot } = await channel.command('live_snapshot');
      return snapshot.phase === 'recording' && Math.max(snapshot.input_level, ...snapshot.waveform) > 0.01;
    }, 'the tone to reach the recorder');
  } finally {
    player.kill();
  }
  const released = await channel.command('record_action', { action: 'release' });
  assert.equal(released.snapshot.phase, 'loop_playback');
  const takeId = released.recordings[0].id;
  assert.equal(released.recordings[0].session_id, sessionId);

  const waited = await waiting;
  assert.equal(waited.isError, false, text(waited));
  assert.deepEqual(waited.structuredContent.events.map((event) => [event.type, event.take_id]), [['recording.saved', takeId]]);

  await eventually(() => updates.includes(uri), 'the resource update notification');
  const read = await client.readResource({ uri });
  const events = JSON.parse(read.contents[0].text).events;
  assert.ok(events.some((event) => event.type === 'recording.saved' && event.take_id === takeId), read.contents[0].text);

  const audio = await stat(join(folder, 'Tonwick', 'audio', `${takeId}.wav`));
  assert.ok(audio.size > 44, 'the take has audio');
  await channel.command('record_action', { action: 'stop' });
});
