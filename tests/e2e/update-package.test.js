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
// as this build and confirms the update once.
// The two tests run in turn: the maker's script builds in the build folder.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createReadStream } from 'node:fs';
import { copyFile, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { createServer } from 'node:https';
import { arch, tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { promisify } from 'node:util';
import { skip as displaySkip, startDriven } from './driven-program.js';
import { eventually } from './support.js';
import { Driver } from './webdriver.js';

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
async function startUpdateServer(certificate, releaseFolder) {
  const server = createServer({ cert: await readFile(certificate.certificate), key: await readFile(certificate.key) },
    (request, response) => {
      const file = request.url === '/tonwick/updates/windows/latest.json' ? 'latest.json'
        : request.url.startsWith('/packages/') ? basename(request.url) : undefined;
      if (!file) {
        response.writeHead(404).end();
        return;
      }
      createReadStream(join(releaseFolder, file))
        .on('error', () => response.writeHead(404).end())
        .on('open', () => response.writeHead(200))
        .pipe(response);
    });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  after(() => new Promise((resolve) => server.close(resolve)));
  return `https://127.0.0.1:${server.address().port}`;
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

test('the program updates itself from the older release to this build and says so once',
  { skip: skip || displaySkip, timeout: 600_000 }, async () => {
    const folder = await newFolder('update');
    const [keys, certificate] = await Promise.all([makeKeys(folder), makeCertificate(folder)]);
    const release = join(folder, 'release');
    const origin = await startUpdateServer(certificate, release);
    await writeFile(join(folder, 'notes.md'), '- Faster takes');
    await run('bash', [script, '--build', buildFolder, '--key', keys.secret, '--url', `${origin}/packages`, '--out', release,
      '--notes', join(folder, 'notes.md')], { maxBuffer: 1 << 20 });
    const programFolder = await installOlderRelease(folder);
    const publicKey = (await readFile(keys.public, 'utf8')).trim().split('\n').at(-1);

    const older = await startDriven('update', {
      path: join(programFolder, 'Tonwick'),
      env: {
        TONWICK_TEST_VERSION: OLDER,
        TONWICK_TEST_UPDATE_SERVER: origin,
        TONWICK_TEST_UPDATE_PUBLIC_KEY: publicKey,
        TONWICK_TEST_UPDATE_CERTIFICATES: certificate.certificate,
      },
    });
    // The automatic check a few seconds after the start offers this build.
    await eventually(async () => (await shownDialog(older.driver))?.open === true, 'the update to be offered');
    const offered = await shownDialog(older.driver);
    assert.match(offered.text, new RegExp(`${OLDER.replaceAll('.', '\\.')}.*${NEWER.replaceAll('.', '\\.')}`));
    assert.match(offered.text, /Faster takes/);
    await older.driver.click('dialog.update-dialog .update-actions button.primary');

    // The program starts again in the same process, now as this build: a new driver session attaches.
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

    await driver.click('dialog.update-dialog .update-actions button.primary');
    await eventually(async () => (await shownDialog(driver))?.open === false, 'the notice to close');
    assert.equal(await driver.execute('return localStorage.getItem("twk.pendingUpdate");'), null,
      'the confirmation is shown once');

    // The folder holds the new program whole; nothing of the install is left beside it.
    assert.deepEqual((await readdir(join(programFolder, '..'))).sort(), ['tonwick']);
    for (const file of ['twk-mcp', 'tonwick-codecs.so']) assert.ok((await stat(join(programFolder, file))).isFile(), file);
    assert.equal(process.kill(older.pid, 0), true, 'the restart keeps the process');
    await older.stop();
  });
