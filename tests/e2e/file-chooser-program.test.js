// The file choosers of the real desktop program wait for the user without
// holding anything else up, and never keep the program from ending: with the
// import's or the export's chooser open, the assistant is answered, the mini
// window records and the bridge's status stays fresh; closing "main" (its
// window manager's Alt+F4, its close button) or a signal ends the program at
// once, the chooser dismissed and nothing imported or written; an import or an
// export under way when the program ends is abandoned, leaving no file behind
// and nothing added to the library.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { openMini, pointerClick, recordsSound, savedTakes, skip, startDriven, takesSaved } from './driven-program.js';
import { eventually, processGone, takeRecord, writeLibraryWithTones } from './support.js';
import { closeWithAltF4, requestClose, typeInto, typeText, windowsOf } from './x11.js';

const run = promisify(execFile);

const importButton = '.library-toolbar .toolbar-buttons button:nth-child(1)';
const exportButton = '.library-toolbar .toolbar-buttons button:nth-child(2)';
const exportSave = '.export-dialog .primary';

// A folder of the test's own, removed again whatever happens.
async function scratchFolder(t, name) {
  const folder = await mkdtemp(join(tmpdir(), `tonwick-e2e-${name}-`));
  t.after(() => rm(folder, { recursive: true, force: true }));
  return folder;
}

// The program with one take of `seconds` in an English library, the assistant's access on.
async function startWithTake(t, name, { seconds = 1, mode = 'continuous' } = {}) {
  const take = takeRecord({ title: 'Long take', duration_ms: seconds * 1000 });
  const library = {
    schema: 1,
    recordings: [take],
    language: 'en',
    permissions: { enabled: true, library: true, taxonomy_read: true, taxonomy_manage: false, transcript: false },
    preferences: { default_mode: mode },
  };
  // The choosers start in the files used recently, which GTK keeps in the user's data folder: one of
  // the test's own, so that each start finds none of another test's choices.
  const userData = await mkdtemp(join(tmpdir(), `tonwick-e2e-${name}-user-data-`));
  t.after(() => rm(userData, { recursive: true, force: true }));
  const started = await startDriven(name, {
    env: { XDG_DATA_HOME: userData },
    prepare: (folder) => writeLibraryWithTones(folder, library, { toneSeconds: { [take.id]: seconds } }),
  });
  await eventually(() => started.driver.isEnabled(importButton), 'the library to be ready');
  const libraryText = await readFile(join(started.folder, 'Tonwick', 'library.json'), 'utf8');
  return { ...started, take, libraryText };
}

// The one window of the program that is neither of its own windows: the chooser.
async function chooserOf({ pid, main }) {
  const own = new Set([main, ...(await windowsOf(pid, 'Tonwick Mini'))]);
  let found = [];
  await eventually(async () => {
    const { stdout } = await run('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '.*']).catch(
      () => ({ stdout: '' }),
    );
    found = stdout.split('\n').filter((window) => window && !own.has(window));
    return found.length === 1;
  }, 'the file chooser to show');
  return found[0];
}

const shown = async (window) => (await run('xwininfo', ['-id', window]).catch(() => ({ stdout: '' }))).stdout.includes('IsViewable');

// Types `path` into the chooser as a user does (the location of an open
// chooser, the name of a save chooser) and presses Enter until the chooser has
// taken it: an Enter that meets the location's completion list only takes the
// completion.
async function choose(chooser, path, { save }) {
  await typeInto(chooser, save ? 'ctrl+a' : 'ctrl+l');
  await typeText(path, 10);
  for (let attempt = 1; ; attempt++) {
    await typeInto(chooser, 'Return');
    try {
      await eventually(async () => !(await shown(chooser)), 'the chooser to take the file', 10000);
      return;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

async function openImportChooser(started) {
  await pointerClick(started.driver, started.main, importButton);
  return chooserOf(started);
}

// The export of the take in `format`: the toolbar's export of the take
// selected in the list, the format, then the program's save chooser.
async function openExportChooser(started, format) {
  const { driver, main, take } = started;
  // The newest take selects itself when the page first shows the library.
  const box = `.mac-recording[data-take="${take.id}"] .selection-gutter input`;
  await eventually(() => driver.execute(`return document.querySelector(${JSON.stringify(box)})?.checked === true;`), 'the take to be selected');
  await eventually(() => driver.isEnabled(exportButton), 'the export to be offered');
  await pointerClick(driver, main, exportButton);
  await eventually(() => driver.isEnabled(exportSave), 'the export dialog');
  await driver.click(`.export-dialog input[value="${format}"]`);
  await pointerClick(driver, main, exportSave);
  return chooserOf(started);
}

// The ways a user (or the session) ends the program.
const endings = {
  'Alt+F4 on "main"': ({ main }) => closeWithAltF4(main),
  'the close button of "main"': ({ main }) => requestClose(main),
  SIGTERM: async ({ pid }) => process.kill(pid, 'SIGTERM'),
};

// Ends the program the way given and waits for it to be gone: ended in order, as a close ends it.
async function endProgram(started, ending) {
  await endings[ending](started);
  await eventually(() => processGone(started.pid), 'the program to end');
  assert.deepEqual(await started.exited, { code: 0, signal: null });
}

// The library file and the take files as the test wrote them: nothing imported, nothing left half-written.
async function assertLibraryUnchanged({ folder, take, libraryText }) {
  assert.equal(await readFile(join(folder, 'Tonwick', 'library.json'), 'utf8'), libraryText);
  assert.deepEqual(await readdir(join(folder, 'Tonwick', 'audio')), [`${take.id}.wav`]);
}

for (const chooser of ['import', 'export']) {
  for (const ending of Object.keys(endings)) {
    test(`the program ends at once when ${ending} comes with the ${chooser} chooser open`, { skip }, async (t) => {
      const started = await startWithTake(t, `chooser-end-${chooser}`);
      await (chooser === 'import' ? openImportChooser(started) : openExportChooser(started, 'wav'));
      await endProgram(started, ending);
      await assertLibraryUnchanged(started);
    });
  }
}

test('with a file chooser open the assistant is answered, the mini window records and the status stays fresh', { skip }, async (t) => {
  const started = await startWithTake(t, 'chooser-open');
  const { driver, folder, pid } = started;
  const chooser = await openImportChooser(started);
  const openedAt = Date.now();

  const statusFile = join(folder, 'Tonwick', 'MCPBridge', 'status.json');
  await eventually(async () => (await stat(statusFile)).mtimeMs > openedAt + 1500, 'the status to be written on');

  const client = new Client({ name: 'tonwick-e2e-chooser', version: '1.0.0' });
  await client.connect(
    new StdioClientTransport({ command: process.env.TWK_MCP, args: [], env: { ...process.env, LOCALAPPDATA: folder }, stderr: 'inherit' }),
  );
  t.after(() => client.close());
  const status = await client.callTool({ name: 'get_status', arguments: {} });
  assert.equal(status.isError, false, status.content[0].text);
  assert.equal(status.structuredContent.available, true);
  const listed = await client.callTool({ name: 'list_recordings', arguments: {} });
  assert.equal(listed.isError, false, listed.content[0].text);

  await openMini(driver, pid);
  await driver.click('.mini-record');
  await eventually(() => recordsSound(driver), 'the mini take to record sound');
  await driver.click('.mini-record');
  await takesSaved(folder, 2);

  // The chooser cancelled answers the import as nothing chosen; the program goes on.
  await typeInto(chooser, 'Escape');
  await eventually(async () => !(await shown(chooser)), 'the chooser to close');
  assert.equal((await savedTakes(folder)).length, 2);
  assert.deepEqual(await started.stop(), { code: 0, signal: null });
});

// An MP3 of half an hour of a tone, long enough that decoding it takes a while; made once for the file.
const longMp3Folder = await mkdtemp(join(tmpdir(), 'tonwick-e2e-long-import-'));
after(() => rm(longMp3Folder, { recursive: true, force: true }));
let longMp3Made;
function longMp3() {
  const path = join(longMp3Folder, 'long.mp3');
  longMp3Made ??= run('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=220:sample_rate=22050:duration=1800',
    '-ac', '1', '-b:a', '32k', path]).then(() => path);
  return longMp3Made;
}

for (const ending of ['Alt+F4 on "main"', 'SIGTERM']) {
  test(`an import under way when ${ending} ends the program adds nothing`, { skip }, async (t) => {
    const mp3 = await longMp3();
    const started = await startWithTake(t, 'long-import');
    const chooser = await openImportChooser(started);
    await choose(chooser, mp3, { save: false });
    await endProgram(started, ending);
    await assertLibraryUnchanged(started);
  });

  test(`an export under way when ${ending} ends the program leaves no file`, { skip }, async (t) => {
    const destination = await scratchFolder(t, 'long-export');
    const started = await startWithTake(t, 'long-export', { seconds: 600 });
    const chooser = await openExportChooser(started, 'mp3');
    await choose(chooser, join(destination, 'long.mp3'), { save: true });
    assert.equal(await started.driver.isEnabled(exportSave), false, 'the export is under way');
    await endProgram(started, ending);
    assert.deepEqual(await readdir(destination), []);
    await assertLibraryUnchanged(started);
  });
}
