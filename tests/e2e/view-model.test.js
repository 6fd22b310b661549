// The pages' typed view model against the program's real replies: a library
// with a take, a shared session with a suggestion, a memo and an
// accompaniment, while a take plays. Every member of "overview" and
// "live_snapshot" has the kind the model gives it, and none is missing or
// unknown to it (ui/src/lib/view-model-shape.ts, compiled for this test).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { eventually } from './support.js';
import { startUiHost } from './ui-host.js';

const uiFolder = new URL('../../ui/', import.meta.url);

async function shapeModule() {
  const esbuild = createRequire(new URL('package.json', uiFolder))('esbuild');
  const source = await readFile(new URL('src/lib/view-model-shape.ts', uiFolder), 'utf8');
  const { code } = await esbuild.transform(source, { loader: 'ts', format: 'esm' }).finally(() => esbuild.stop());
  return import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
}

describe('the view model and the program', () => {
  let host;
  let shapes;
  before(async () => {
    [host, shapes] = await Promise.all([startUiHost(), shapeModule()]);
  });
  after(() => host?.stop());

  const operate = (name, args = {}) => host.command('operate', { name, args });

  test('every member of a rich view has the kind the model gives it', async () => {
    const session = await operate('start_practice', { title: 'Greeting', script: 'Hello there', goal: 'Even pace' });
    await operate('local_share', { session_id: session.session_id, shared: true });
    // A practice starts in continuous mode: one toggle starts the take, the next ends it.
    await host.command('record_action', { action: 'toggle' });
    await eventually(async () => (await host.command('live_snapshot')).snapshot.phase === 'recording', 'the take to start');
    await host.command('record_action', { action: 'toggle' });
    const [take] = (await host.command('overview')).recordings;
    assert.ok(take, 'the take was saved');
    await operate('save_note', { session_id: session.session_id, kind: 'suggestion', text: 'Slower', take_id: take.id });
    await operate('create_memo', { title: 'Warm-up', body: 'Lips and tongue' });
    await operate('local_background', { take_id: take.id });
    await operate('local_play', { take_id: take.id, loop: true });

    const overview = await host.command('overview');
    assert.equal(overview.sessions[0].notes.length, 1);
    assert.equal(overview.memos.length, 1);
    assert.ok(overview.background, 'the accompaniment is set');
    assert.ok(overview.snapshot.clip, 'a clip plays');
    assert.deepEqual(shapes.shapeProblems(overview, shapes.studioShape), []);
    assert.deepEqual(shapes.shapeProblems(await host.command('live_snapshot'), shapes.liveReplyShape), []);
  });
});
