// The take editor, the reflection inspector, the batch dialog and the export
// dialog of the main page in Chromium against the test host with the real
// library: the requests they send, what the library holds afterwards, a
// reflection changed by the assistant through twk-mcp meanwhile, and exports
// written through the test host's scripted save dialog.
//
// Until the library panel is in the page, its row menu and selection bar are
// stood in for by the page's test hooks (ui/src/lib/main/test-hooks.ts).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdtemp, open, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { bridgeServing, eventually, sessionRecord, writeLibraryWithTones } from './support.js';
import { chromiumSkip, launchBrowser, openPage, startUiHost } from './ui-host.js';

const server = process.env.TWK_MCP;
if (!server) throw new Error('TWK_MCP must name twk-mcp of the build');

const SHARED = randomUUID(); // a session the assistant may see
const PRIVATE = randomUUID(); // one it may not
const NOTE = randomUUID(); // the assistant's suggestion on the first take

const takes = {
  first: { id: randomUUID(), title: 'First take', session_id: SHARED, tags: ['old'], category: 'Speech' },
  second: { id: randomUUID(), title: 'Second take', session_id: SHARED, tags: [], category: 'Speech' },
  third: { id: randomUUID(), title: 'Third take', session_id: PRIVATE, tags: [], category: null },
  loose: { id: randomUUID(), title: 'Loose take', session_id: null, tags: [], category: null },
};

function takeRecord({ id, ...changes }, index) {
  return {
    id,
    take_id: id,
    created_at: 1_700_000_000_000 - index * 60_000,
    duration_ms: 1000,
    waveform: [0.2, 0.5, 0.3],
    reflection: '',
    metadata_revision: randomUUID(),
    reflection_revision: randomUUID(),
    deleted_at: null,
    imported: false,
    ...changes,
  };
}

function session(id, shared, notes) {
  return sessionRecord({
    id,
    title: shared ? 'Shared practice' : 'Private practice',
    script: 'Read slowly.',
    goal: 'Steady voice',
    shared,
    notes,
    created_at: 1_700_000_000_000,
  });
}

const suggestion = {
  id: NOTE,
  kind: 'suggestion',
  text: 'Slow down on the vowels',
  take_id: takes.first.id,
  author: 'ai',
  revision: randomUUID(),
  created_at: 1_700_000_000_000,
};

// Four takes of one second each, newest first, with their audio; the assistant's access on; English texts.
async function writeLibrary(localAppData) {
  await writeLibraryWithTones(localAppData, {
    schema: 1,
    language: 'en',
    permissions: { enabled: true, library: true, taxonomy_read: true, taxonomy_manage: false, transcript: false },
    categories: { Speech: 'blue', Songs: 'mint' },
    recordings: Object.values(takes).map(takeRecord),
    sessions: [session(SHARED, true, [suggestion]), session(PRIVATE, false, [])],
  });
}

let browser;

before(async () => {
  if (!chromiumSkip) browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// The main page on a fresh host with the library above, the page's test hooks and every operation it sends.
async function editingPage(t) {
  const host = await startUiHost({ prepare: writeLibrary });
  t.after(async () => assert.equal(await host.stop(), 0));
  const { page, problems } = await openPage(browser, host, '/');
  t.after(() => page.close());
  const operations = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname !== '/command/operate') return;
    operations.push(JSON.parse(request.postData()));
  });
  await page.addInitScript(() => {
    window.__TONWICK_TEST_HOOKS__ = {};
  });
  await page.reload();
  // The newest take is selected once the first overview arrived.
  await page.locator('.practice-heading', { hasText: takes.first.title }).waitFor();
  const sent = (name) => operations.filter((operation) => operation.name === name).map((operation) => operation.args);
  const editor = page.locator('dialog.mac-dialog .record-editor');
  return { host, page, problems, sent, editor };
}

const libraryTake = async (host, id) => (await host.command('overview')).recordings.find((take) => take.id === id);

const editTake = async ({ page, editor }, id) => {
  await page.evaluate((takeId) => window.__TONWICK_TEST_HOOKS__.editTake(takeId), id);
  await editor.waitFor();
};

const dialogClosed = (page) => page.locator('dialog.mac-dialog').waitFor({ state: 'hidden' });

// The reply of the next operation `name` that the page sends.
const nextReply = (page, name) =>
  page
    .waitForResponse((response) => response.url().endsWith('/command/operate') && JSON.parse(response.request().postData()).name === name)
    .then((response) => response.json());

describe('the take editor', { skip: chromiumSkip }, () => {
  test('saves the metadata first, then the reflection with the revision that step answered', async (t) => {
    const ui = await editingPage(t);
    const before = await libraryTake(ui.host, takes.first.id);
    await editTake(ui, takes.first.id);
    const { editor, page } = ui;
    assert.equal(await editor.getByLabel('Tags').inputValue(), 'old');

    await editor.getByLabel('Title').fill('Renamed take');
    await editor.getByRole('button', { name: 'Category' }).click();
    await page.getByRole('option', { name: 'Songs' }).click();
    await editor.getByLabel('Tags').fill('a, a, b');
    await editor.getByLabel('Reflection').fill('Rushed the ending');
    const classified = nextReply(page, 'classify_recordings');
    await editor.getByRole('button', { name: 'Save', exact: true }).click();
    await dialogClosed(page);

    assert.deepEqual(ui.sent('classify_recordings'), [
      {
        updates: [
          { take_id: before.id, expected_revision: before.metadata_revision, category: 'Songs', tags: ['a', 'b'], tags_mode: 'replace' },
        ],
      },
    ]);
    const answered = (await classified).recordings[0].metadata_revision;
    assert.notEqual(answered, before.metadata_revision);
    assert.deepEqual(ui.sent('local_reflection'), [
      {
        take_id: before.id,
        expected_revision: before.reflection_revision,
        expected_metadata_revision: answered,
        text: 'Rushed the ending',
        title: 'Renamed take',
      },
    ]);
    const after = await libraryTake(ui.host, takes.first.id);
    assert.deepEqual(
      { title: after.title, category: after.category, tags: after.tags, reflection: after.reflection },
      { title: 'Renamed take', category: 'Songs', tags: ['a', 'b'], reflection: 'Rushed the ending' },
    );
    await page.locator('.toast', { hasText: 'Saved' }).waitFor();
    assert.deepEqual(ui.problems, []);
  });

  test('an emptied tags field removes every tag', async (t) => {
    const ui = await editingPage(t);
    await editTake(ui, takes.first.id);
    await ui.editor.getByLabel('Tags').fill('');
    await ui.editor.getByRole('button', { name: 'Save', exact: true }).click();
    await dialogClosed(ui.page);
    assert.deepEqual(ui.sent('classify_recordings')[0].updates[0].tags, []);
    assert.deepEqual((await libraryTake(ui.host, takes.first.id)).tags, []);
  });

  test('when the first step is refused nothing more is sent and the dialog keeps the input', async (t) => {
    const ui = await editingPage(t);
    await editTake(ui, takes.second.id);
    // Renamed elsewhere after the editor copied the metadata revision.
    await ui.host.command('operate', { name: 'local_rename', args: { take_id: takes.second.id, title: 'Renamed elsewhere' } });
    await ui.editor.getByLabel('Reflection').fill('Late thoughts');
    await ui.editor.getByRole('button', { name: 'Save', exact: true }).click();
    await ui.page.locator('.error-line', { hasText: 'Changed elsewhere.' }).waitFor();
    assert.equal(ui.sent('classify_recordings').length, 1);
    assert.deepEqual(ui.sent('local_reflection'), []);
    assert.equal(await ui.editor.getByLabel('Reflection').inputValue(), 'Late thoughts');
    assert.equal((await libraryTake(ui.host, takes.second.id)).reflection, '');
  });

  test('offers the audio permission only for takes of a shared session while the assistant is on', async (t) => {
    const ui = await editingPage(t);
    const { page, editor } = ui;
    const permission = editor.getByRole('checkbox', { name: 'Allow AI to access this audio' });
    for (const [take, offered] of [
      [takes.third, false],
      [takes.loose, false],
      [takes.first, true],
    ]) {
      await editTake(ui, take.id);
      await editor.getByLabel('Title').waitFor();
      assert.equal(await permission.count(), offered ? 1 : 0, take.title);
      if (!offered) await editor.getByRole('button', { name: 'Cancel' }).click();
    }

    // The editor of the first take is open: a change is sent at once.
    assert.equal(await permission.isChecked(), false);
    await permission.click();
    await eventually(() => ui.sent('local_audio_grant').length === 1, 'the grant');
    assert.deepEqual(ui.sent('local_audio_grant'), [{ session_id: SHARED, take_id: takes.first.id, allowed: true }]);
    await eventually(() => permission.isChecked(), 'the box to show the grant');
    const storedGrants = async () => (await ui.host.command('overview')).audio_grants;
    await eventually(async () => (await storedGrants()).length > 0, 'the library to store the grant');
    assert.deepEqual(await storedGrants(), [`${SHARED}:${takes.first.id}`]);

    // The assistant switched off elsewhere.
    await ui.host.command('operate', { name: 'local_settings', args: { enabled: false } });
    await page.locator('.assistant-button:not(.enabled)').waitFor();
    await eventually(async () => (await permission.count()) === 0, 'the permission to go');
  });

  test('removes a suggestion', async (t) => {
    const ui = await editingPage(t);
    await editTake(ui, takes.first.id);
    const block = ui.editor.locator('.suggestion', { hasText: suggestion.text });
    await block.getByRole('button', { name: 'Remove suggestion' }).click();
    await block.waitFor({ state: 'detached' });
    assert.deepEqual(ui.sent('local_delete_suggestion'), [{ session_id: SHARED, note_id: NOTE }]);
  });
});

// An MCP client through twk-mcp on the host's data folder: the assistant.
async function assistant(t, host) {
  await bridgeServing(host.folder);
  const client = new Client({ name: 'tonwick-e2e-editing', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: server, args: [], env: { LOCALAPPDATA: host.folder }, stderr: 'inherit' });
  await client.connect(transport);
  t.after(() => client.close());
  return client;
}

describe('the reflection inspector', { skip: chromiumSkip }, () => {
  const open = async (page) => {
    await page.locator('.playback-controls').getByRole('button', { name: 'Reflection' }).click();
    const inspector = page.locator('aside.reflection-inspector .take-reflection');
    await inspector.waitFor();
    return inspector;
  };

  test('saves a changed text with Ctrl+Enter and closes', async (t) => {
    const ui = await editingPage(t);
    const before = await libraryTake(ui.host, takes.first.id);
    const inspector = await open(ui.page);
    const text = inspector.locator('#take-reflection-text');
    const save = inspector.getByRole('button', { name: 'Save', exact: true });
    assert.equal(await ui.page.evaluate(() => document.activeElement?.id), 'take-reflection-text');
    assert.equal(await save.isDisabled(), true);
    await ui.page.keyboard.type('Breathing was calm');
    assert.equal(await save.isDisabled(), false);
    await text.fill('');
    assert.equal(await save.isDisabled(), true, 'the loaded text again');
    await text.fill('Breathing was calm');

    await ui.page.keyboard.press('Control+Enter');
    await ui.page.locator('aside.reflection-inspector').waitFor({ state: 'detached' });
    assert.deepEqual(ui.sent('local_reflection'), [
      { take_id: before.id, expected_revision: before.reflection_revision, text: 'Breathing was calm' },
    ]);
    assert.equal((await libraryTake(ui.host, takes.first.id)).reflection, 'Breathing was calm');
  });

  test('shows a reflection saved by the assistant meanwhile as a conflict and loads it on request', async (t) => {
    const ui = await editingPage(t);
    const inspector = await open(ui.page);
    const text = inspector.locator('#take-reflection-text');
    await text.fill('My own words');

    const client = await assistant(t, ui.host);
    const { reflection_revision } = await libraryTake(ui.host, takes.first.id);
    const saved = await client.callTool({
      name: 'update_take_reflection',
      arguments: { session_id: SHARED, take_id: takes.first.id, text: 'From the assistant', expected_revision: reflection_revision },
    });
    assert.equal(saved.isError, false, saved.content[0].text);

    const conflict = inspector.locator('.take-reflection-conflict');
    await conflict.getByText('This reflection changed elsewhere.').waitFor();
    assert.equal(await text.inputValue(), 'My own words');
    await conflict.getByRole('button', { name: 'Load latest version' }).click();
    await conflict.waitFor({ state: 'detached' });
    assert.equal(await text.inputValue(), 'From the assistant');
    assert.equal(await inspector.getByRole('button', { name: 'Save', exact: true }).isDisabled(), true);
  });

  test('removes a suggestion', async (t) => {
    const ui = await editingPage(t);
    const inspector = await open(ui.page);
    const suggestions = inspector.locator('.take-reflection-suggestions');
    await suggestions.getByText(suggestion.text).waitFor();
    await suggestions.getByRole('button', { name: 'Remove suggestion' }).click();
    await suggestions.waitFor({ state: 'detached' });
    assert.deepEqual(ui.sent('local_delete_suggestion'), [{ session_id: SHARED, note_id: NOTE }]);
  });
});

describe('the batch dialog', { skip: chromiumSkip }, () => {
  const openBatch = async ({ page }, kind, ids) => {
    await page.evaluate(([batchKind, takeIds]) => window.__TONWICK_TEST_HOOKS__.batchEdit(batchKind, takeIds), [kind, ids]);
    const dialog = page.locator('dialog.mac-dialog .batch-editor');
    await dialog.waitFor();
    return dialog;
  };

  test('adds the tags to every selected take, repeats and all', async (t) => {
    const ui = await editingPage(t);
    const [first, second] = await Promise.all([libraryTake(ui.host, takes.first.id), libraryTake(ui.host, takes.second.id)]);
    const dialog = await openBatch(ui, 'tags', [first.id, second.id]);
    await dialog.getByRole('heading', { name: 'Tags · 2' }).waitFor();
    await dialog.getByLabel('Tags').fill('x, x, y');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialogClosed(ui.page);
    assert.deepEqual(ui.sent('classify_recordings'), [
      {
        updates: [first, second].map((take) => ({
          take_id: take.id,
          expected_revision: take.metadata_revision,
          tags: ['x', 'x', 'y'],
          tags_mode: 'add',
        })),
      },
    ]);
    const tagged = await libraryTake(ui.host, takes.first.id);
    assert.ok(['old', 'x', 'y'].every((tag) => tagged.tags.includes(tag)), `tags ${tagged.tags}`);
  });

  test('without a choice clears the category of every selected take', async (t) => {
    const ui = await editingPage(t);
    const dialog = await openBatch(ui, 'category', [takes.first.id, takes.second.id]);
    await dialog.getByRole('heading', { name: 'Category · 2' }).waitFor();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialogClosed(ui.page);
    assert.deepEqual(
      ui.sent('classify_recordings')[0].updates.map((update) => [update.take_id, update.category]),
      [
        [takes.first.id, null],
        [takes.second.id, null],
      ],
    );
    for (const take of [takes.first, takes.second]) assert.equal((await libraryTake(ui.host, take.id)).category, null);
  });
});

// The first bytes of a file.
async function head(path, length = 12) {
  const file = await open(path);
  try {
    const { buffer, bytesRead } = await file.read(Buffer.alloc(length), 0, length, 0);
    return buffer.subarray(0, bytesRead);
  } finally {
    await file.close();
  }
}

// Each format by its container's own marks.
const containers = {
  wav: (bytes) => bytes.toString('latin1', 0, 4) === 'RIFF' && bytes.toString('latin1', 8, 12) === 'WAVE',
  m4a: (bytes) => bytes.toString('latin1', 4, 8) === 'ftyp' && bytes.toString('latin1', 8, 12) === 'M4A ',
  mp3: (bytes) => bytes.toString('latin1', 0, 3) === 'ID3' || (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0),
  flac: (bytes) => bytes.toString('latin1', 0, 4) === 'fLaC',
};

const formatNames = { wav: 'WAV', m4a: 'M4A (AAC)', mp3: 'MP3', flac: 'FLAC' };

// The dialog's choice of a format, found by its name (the hints name other formats).
const formatChoice = (page, dialog, format) =>
  dialog.locator('label.export-format', { has: page.getByText(formatNames[format], { exact: true }) });

describe('the export dialog', { skip: chromiumSkip }, () => {
  // The export dialog of the first take, opened from the editor's Download button.
  const openExport = async (ui) => {
    if (!(await ui.editor.isVisible())) await editTake(ui, takes.first.id);
    await ui.editor.getByRole('button', { name: 'Download' }).click();
    const dialog = ui.page.locator('dialog.export-dialog[open]');
    await dialog.waitFor();
    return dialog;
  };

  const exportsFolder = async (t) => {
    const folder = await mkdtemp(join(tmpdir(), 'tonwick-exports-'));
    t.after(() => rm(folder, { recursive: true, force: true }));
    return folder;
  };

  test('writes every format through the save dialog and shows where', async (t) => {
    const ui = await editingPage(t);
    const folder = await exportsFolder(t);
    for (const format of ['wav', 'm4a', 'mp3', 'flac']) {
      const dialog = await openExport(ui);
      await formatChoice(ui.page, dialog, format).click();
      const path = join(folder, `take.${format}`);
      await ui.host.answerNextDialog(path);
      await dialog.getByRole('button', { name: 'Choose location…' }).click();
      await dialog.waitFor({ state: 'detached' });
      await ui.page.locator('.export-notice .export-path', { hasText: path }).waitFor();
      assert.ok(containers[format](await head(path)), `${format}: ${(await head(path)).toString('hex')}`);
      assert.equal(await ui.page.evaluate(() => localStorage.getItem('twk.exportFormat')), format);
    }
    // The last format is the one offered next time.
    const dialog = await openExport(ui);
    assert.equal(await dialog.locator('label.export-format.chosen').innerText().then((text) => text.split('\n')[0]), 'FLAC');
    assert.deepEqual((await readdir(folder)).sort(), ['take.flac', 'take.m4a', 'take.mp3', 'take.wav']);
    assert.deepEqual(ui.problems, []);
  });

  test('a cancelled save dialog closes the dialog with a notice and writes nothing', async (t) => {
    const ui = await editingPage(t);
    const folder = await exportsFolder(t);
    const dialog = await openExport(ui);
    await ui.host.answerNextDialog(null);
    await dialog.getByRole('button', { name: 'Choose location…' }).click();
    await ui.page.locator('.toast', { hasText: 'Export cancelled.' }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await ui.page.locator('.export-notice').count(), 0);
    assert.deepEqual(await readdir(folder), []);
  });

  test('an encoder failure stays inside the dialog', async (t) => {
    const ui = await editingPage(t);
    const folder = await exportsFolder(t);
    const dialog = await openExport(ui);
    await formatChoice(ui.page, dialog, 'mp3').click();
    // A folder that does not exist: the encoder cannot open its file.
    await ui.host.answerNextDialog(join(folder, 'missing', 'take.mp3'));
    await dialog.getByRole('button', { name: 'Choose location…' }).click();
    const failure = dialog.locator('.export-failure[role="alert"]');
    await failure.waitFor();
    assert.match(await failure.innerText(), /^Couldn’t save · audio_encode_failed: /);
    assert.equal(await dialog.getByRole('button', { name: 'Choose location…' }).isEnabled(), true);
    assert.equal(await ui.page.locator('.error-line').count(), 0);
    assert.deepEqual(await readdir(folder), []);
  });
});
