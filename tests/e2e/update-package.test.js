// Updates as makers publish them and users receive them. The maker's script
// (scripts/make-update-package) against this build: the package holds the
// program folder as cmake --install lays it out, its minisign signature
// verifies with a key pair made here, and the release description names both.
// Then the real program updated from an older release to this build: the
// program folder as `cmake --install` lays it out, with the older release's
// program (tests/older_program: the same program, whose version and update
// settings come from this test) in place of Tonwick; a loopback HTTPS server
// with a certificate made here offers this build, packed and signed by the
// maker's script. "Update now" swaps the folder, and the program starts again
// as this build and confirms the update once; started hidden by the assistant
// and shown later, it comes back shown, and a take that was being recorded
// when the restart came is saved. A release whose program ends at once is put
// back: the older release runs again at its path and says that the update failed.
// The tests run in turn: the maker's script builds in the build folder.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createReadStream } from 'node:fs';
import { copyFile, mkdir, mkdtemp, readFile, readdir, readlink, rm, stat, writeFile } from 'node:fs/promises';
import { createServer } from 'node:https';
import { arch, tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';
import { savedTakes, skip as displaySkip, startDriven } from './driven-program.js';
import { eventually } from './support.js';
import { Driver } from './webdriver.js';
import { visibleWindow } from './x11.js';

const run = promisify(execFile);
const buildFolder = process.env.TONWICK_BUILD_DIR;
const script = new URL('../../scripts/make-update-package', import.meta.url).pathname;
const skip = !buildFolder && 'TONWICK_BUILD_DIR must name the build folder to package';

const folders = [];
after(() => Promise.all(folders.map((folder) => rm(folder, { recursive: true, force: true }))));

async function newFolder(name) {
  const folder = await mkdtemp(join(tmpdir(), `tonwick-${name}-`));
  folders.push(folder);
  return folder;
}

async function makeKeys(folder) {
  const keys = { public: join(folder, 'maker.pub'), secret: join(folder, 'maker.key') };
  await run('minisign', ['-G', '-W', '-p', keys.public, '-s', keys.secret]);
  return keys;
}

// The machine's name for its architecture, as uname -m gives it.
const machine = { x64: 'x86_64', arm64: 'aarch64' }[arch()] ?? arch();

test('the maker\'s script packs, signs and describes a release of the build', { skip }, async () => {
  const folder = await newFolder('release');
  const keys = await makeKeys(folder);
  const notes = '## Fixes\n- "Quoted" and \\ back\tslash\n- 한국어';
  await writeFile(join(folder, 'notes.md'), notes);

  const out = join(folder, 'release');
  const { stdout } = await run(
    'bash',
    [script, '--build', buildFolder, '--key', keys.secret, '--url', 'https://updates.example.org/packages/', '--out', out,
      '--notes', join(folder, 'notes.md')],
    { maxBuffer: 1 << 20 },
  );
  const package_ = join(out, `Tonwick-0.7.0-linux-${machine}.tar.gz`);
  assert.deepEqual(stdout.trim().split('\n'), [package_, join(out, 'latest.json')]);

  const names = (await run('tar', ['-tzf', package_], { maxBuffer: 1 << 20 })).stdout.trim().split('\n');
  for (const program of ['./Tonwick', './twk-mcp', './tonwick-codecs.so']) assert.ok(names.includes(program), `${program} in ${names}`);
  assert.ok(names.every((name) => name.startsWith('./')), names.join(' '));

  const description = JSON.parse(await readFile(join(out, 'latest.json'), 'utf8'));
  assert.equal(description.version, '0.7.0');
  assert.equal(description.notes, notes);
  assert.match(description.date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  const entry = description.platforms[`linux-${machine}`];
  assert.equal(entry.url, `https://updates.example.org/packages/${basename(package_)}`);
  assert.deepEqual(Object.keys(description.platforms), [`linux-${machine}`]);

  // The signature in the description verifies the package with the maker's public key.
  const signature = join(folder, 'package.minisig');
  await writeFile(signature, entry.signature);
  await run('minisign', ['-V', '-p', keys.public, '-m', package_, '-x', signature]);
});

const OLDER = '0.6.0';
const NEWER = '0.7.0';

async function makeCertificate(folder) {
  const certificate = { certificate: join(folder, 'server.pem'), key: join(folder, 'server.key') };
  await run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', certificate.key, '-out', certificate.certificate]);
  return certificate;
}

// The update server: the release description and the packages of `releaseFolder`.
// A package is served once `packageGate` has resolved; `packageAsked` resolves when one is asked for.
async function startUpdateServer(certificate, releaseFolder, { packageGate } = {}) {
  let asked;
  const packageAsked = new Promise((resolve) => (asked = resolve));
  const server = createServer({ cert: await readFile(certificate.certificate), key: await readFile(certificate.key) },
    async (request, response) => {
      const file = request.url === '/tonwick/updates/windows/latest.json' ? 'latest.json'
        : request.url.startsWith('/packages/') ? basename(request.url) : undefined;
      if (!file) {
        response.writeHead(404).end();
        return;
      }
      if (file !== 'latest.json') {
        asked();
        await packageGate;
      }
      createReadStream(join(releaseFolder, file))
        .on('error', () => response.writeHead(404).end())
        .on('open', () => response.writeHead(200))
        .pipe(response);
    });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  after(() => new Promise((resolve) => server.close(resolve)));
  return { origin: `https://127.0.0.1:${server.address().port}`, packageAsked };
}

// The program folder of an installed older release.
async function installOlderRelease(folder) {
  await run('cmake', ['--install', buildFolder, '--prefix', join(folder, 'prefix')], { maxBuffer: 1 << 20 });
  const programFolder = join(folder, 'prefix', 'lib', 'tonwick');
  await copyFile(join(buildFolder, 'tests', 'older_program', 'Tonwick'), join(programFolder, 'Tonwick'));
  return programFolder;
}

/** The update dialog as the user sees it: open, its badge and its heading. */
const shownDialog = (driver) => driver.execute(`
  const dialog = document.querySelector('dialog.update-dialog');
  return dialog && {
    open: dialog.open,
    badge: dialog.querySelector('.update-badge')?.className.replace(/\\s*svelte-\\S+/g, '').trim(),
    title: dialog.querySelector('#update-title')?.textContent.trim(),
    text: dialog.textContent.replace(/\\s+/g, ' ').trim(),
  };`);

// What the older release's environment names: its version and the test's update server, key and certificate.
async function olderReleaseEnv(origin, keys, certificate) {
  return {
    TONWICK_TEST_VERSION: OLDER,
    TONWICK_TEST_UPDATE_SERVER: origin,
    TONWICK_TEST_UPDATE_PUBLIC_KEY: (await readFile(keys.public, 'utf8')).trim().split('\n').at(-1),
    TONWICK_TEST_UPDATE_CERTIFICATES: certificate.certificate,
  };
}

// A program started with "--mcp-launch" stays hidden; a second launch by the user shows it.
async function launchAgain({ folder, path, env }) {
  await eventually(async () => (await stat(join(folder, 'Tonwick', 'MCPBridge', 'status.json')).catch(() => undefined)) !== undefined,
    'the hidden program to run');
  await run(path, [], { env });
}

// The ids of the processes that run the program file `path`.
async function processesOf(path) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (/^\d+$/.test(entry) && (await readlink(`/proc/${entry}/exe`).catch(() => '')) === path) found.push(Number(entry));
  }
  return found;
}

const invokeInPage = (driver, command, args = {}) =>
  driver.execute('return window.__TONWICK_SHELL__.invoke(arguments[0], arguments[1]);', command, args);

test('the program updates itself from the older release to this build and says so once',
  { skip: skip || displaySkip, timeout: 600_000 }, async () => {
    const folder = await newFolder('update');
    const [keys, certificate] = await Promise.all([makeKeys(folder), makeCertificate(folder)]);
    const release = join(folder, 'release');
    let openGate;
    const packageGate = new Promise((resolve) => (openGate = resolve));
    const { origin, packageAsked } = await startUpdateServer(certificate, release, { packageGate });
    await writeFile(join(folder, 'notes.md'), '- Faster takes');
    await run('bash', [script, '--build', buildFolder, '--key', keys.secret, '--url', `${origin}/packages`, '--out', release,
      '--notes', join(folder, 'notes.md')], { maxBuffer: 1 << 20 });
    const programFolder = await installOlderRelease(folder);

    // Started by the assistant, hidden, and then shown by the user.
    const older = await startDriven('update', {
      path: join(programFolder, 'Tonwick'),
      args: ['--mcp-launch'],
      env: await olderReleaseEnv(origin, keys, certificate),
      reveal: launchAgain,
    });
    // The automatic check a few seconds after the start offers this build.
    await eventually(async () => (await shownDialog(older.driver))?.open === true, 'the update to be offered');
    const offered = await shownDialog(older.driver);
    assert.match(offered.text, new RegExp(`${OLDER.replaceAll('.', '\\.')}.*${NEWER.replaceAll('.', '\\.')}`));
    assert.match(offered.text, /Faster takes/);
    await older.driver.click('dialog.update-dialog .update-actions button.primary');

    // While the package downloads, a take starts (from the mini window, say); the restart saves it.
    await packageAsked;
    await invokeInPage(older.driver, 'record_action', { action: 'press' });
    await eventually(async () => (await older.driver.execute("return document.querySelector('[data-phase]')?.dataset.phase;")) === 'recording',
      'the take to record');
    openGate();

    // The program starts again in the same process, now as this build, with its window shown: a new driver session attaches.
    await eventually(async () => {
      const installed = await readFile(join(programFolder, 'Tonwick')).catch(() => undefined);
      return installed !== undefined && installed.equals(await readFile(join(buildFolder, 'Tonwick')));
    }, 'the new program to be in place');
    await older.driver.stop();
    const driver = await Driver.attach(older.address);
    after(() => driver.stop());
    await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "main";', '"main"\'s page after the restart');
    await eventually(async () => (await shownDialog(driver))?.badge === 'update-badge done', 'the update to be confirmed');
    const confirmed = await shownDialog(driver);
    assert.ok(confirmed.open);
    assert.match(confirmed.text, new RegExp(NEWER.replaceAll('.', '\\.')));
    assert.equal(await driver.execute('return window.__TONWICK_SHELL__.invoke("plugin:app|version", {});'), NEWER);
    await eventually(async () => (await visibleWindow(older.pid, 'Tonwick')) !== undefined, 'the window to show after the restart');
    assert.equal((await savedTakes(older.folder)).length, 1, 'the take recorded when the restart came');

    await driver.click('dialog.update-dialog .update-actions button.primary');
    await eventually(async () => (await shownDialog(driver))?.open === false, 'the notice to close');
    assert.equal(await driver.execute('return localStorage.getItem("twk.pendingUpdate");'), null,
      'the confirmation is shown once');

    // The folder holds the new program whole; once it has confirmed, nothing of the install is left beside it.
    await eventually(async () => (await readdir(join(programFolder, '..'))).length === 1, 'the previous program to go');
    assert.deepEqual(await readdir(join(programFolder, '..')), ['tonwick']);
    for (const file of ['twk-mcp', 'tonwick-codecs.so']) assert.ok((await stat(join(programFolder, file))).isFile(), file);
    assert.equal(process.kill(older.pid, 0), true, 'the restart keeps the process');
    await older.stop();
  });

// A release of `version` whose Tonwick ends at once with status 127, as a program that cannot load a library does.
async function releaseThatEndsAtOnce(folder, keys, origin, version) {
  const program = join(folder, 'broken');
  const release = join(folder, 'release');
  await Promise.all([mkdir(program), mkdir(release)]);
  await writeFile(join(program, 'Tonwick'), '#!/bin/sh\nexit 127\n', { mode: 0o755 });
  const platform = `linux-${machine}`;
  const name = `Tonwick-${version}-${platform}.tar.gz`;
  await run('tar', ['-C', program, '-czf', join(release, name), '.']);
  const signature = join(folder, 'package.minisig');
  await run('minisign', ['-S', '-s', keys.secret, '-m', join(release, name), '-x', signature, '-t', `Tonwick ${version} ${platform}`]);
  const description = {
    version,
    date: '2026-01-01T00:00:00Z',
    notes: '',
    platforms: { [platform]: { url: `${origin}/packages/${name}`, signature: await readFile(signature, 'utf8') } },
  };
  await writeFile(join(release, 'latest.json'), JSON.stringify(description));
  return release;
}

test('an update whose program ends at once is put back: the older release runs again at its path and says the update failed',
  { skip: skip || displaySkip, timeout: 300_000 }, async () => {
    const folder = await newFolder('rollback');
    const [keys, certificate] = await Promise.all([makeKeys(folder), makeCertificate(folder)]);
    const { origin } = await startUpdateServer(certificate, join(folder, 'release'));
    await releaseThatEndsAtOnce(folder, keys, origin, NEWER);
    const programFolder = await installOlderRelease(folder);
    const programFile = join(programFolder, 'Tonwick');
    const olderProgram = await readFile(programFile);

    const older = await startDriven('rollback', { path: programFile, env: await olderReleaseEnv(origin, keys, certificate) });
    await eventually(async () => (await shownDialog(older.driver))?.open === true, 'the update to be offered');
    await older.driver.click('dialog.update-dialog .update-actions button.primary');

    // The process ends as the new program does; the watcher puts the older release back and starts it.
    assert.deepEqual(await older.exited, { code: 127, signal: null });
    await eventually(async () => (await readFile(programFile).catch(() => Buffer.alloc(0))).equals(olderProgram),
      'the older release at the program\'s path');
    let restored;
    await eventually(async () => (restored = (await processesOf(programFile))[0]) !== undefined, 'the older release to run again');
    after(() => {
      try {
        process.kill(restored, 'SIGKILL');
      } catch {
        // gone already
      }
    });
    await eventually(async () => (await visibleWindow(restored, 'Tonwick')) !== undefined, 'its window to show');
    await older.driver.stop();
    const driver = await Driver.attach(older.address);
    after(() => driver.stop());
    await driver.switchToPage('return window.__TONWICK_SHELL__?.label === "main";', '"main"\'s page after the put-back');
    await eventually(async () => (await shownDialog(driver))?.badge === 'update-badge failed', 'the failure to be shown');
    assert.deepEqual(
      await driver.execute(`
        const text = (selector) => document.querySelector(selector)?.textContent.trim();
        return { error: text('dialog.update-dialog .update-error'), detail: text('dialog.update-dialog .update-detail') };`),
      { error: '새 버전이 시작되지 않아 이전 버전으로 되돌렸어요.', detail: 'the new version ended before it showed its window' },
    );
    assert.equal(await invokeInPage(driver, 'plugin:app|version'), OLDER);
    // Its start cleared away what was left of the update.
    assert.deepEqual(await readdir(join(programFolder, '..')), ['tonwick']);
  });
