// The settings dialog and the assistant's access in the main page, in
// Chromium against the test host with the real library: settings that reach
// both windows, the access switches in their order with twk-mcp's answers
// before and after, the configuration snippet on the clipboard, the client
// checks, and the backup through the test host's scripted folder picker.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { realpathSync } from 'node:fs';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { shownUncovered } from './on-screen.js';
import { eventually, takeRecord } from './support.js';
import { chromiumSkip, launchBrowser, mainPageOnLibrary, openPage } from './ui-host.js';

const server = process.env.TWK_MCP;
if (!server) throw new Error('TWK_MCP must name twk-mcp of the build');

const library = (language) => ({
  schema: 1,
  language,
  categories: { Speech: 'blue' },
  recordings: [takeRecord({ title: 'Kept', category: 'Speech' })],
});

let browser;
before(async () => {
  if (!chromiumSkip) browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// The main page on a fresh host, the settings dialog open, and every operation the page sends.
async function settingsPage(t, { language = 'en' } = {}) {
  const { host, page, problems, sent, dialog } = await mainPageOnLibrary(t, browser, library(language), 'Kept');
  const section = async (name) => {
    await dialog.locator(`.settings-nav button[data-section="${name}"]`).click();
    await dialog.locator(`.settings-content[data-section="${name}"]`).waitFor();
  };
  return { host, page, problems, sent, dialog, section };
}

const openSettings = async (ui, label = 'Settings') => {
  await ui.page.getByRole('button', { name: label, exact: true }).click();
  await ui.dialog.locator('.settings').waitFor();
};

const feedback = (dialog, text) => dialog.locator('.settings-feedback', { hasText: text }).waitFor();

describe('the general settings', { skip: chromiumSkip }, () => {
  test('the language relabels the main page and the mini page at once', async (t) => {
    const ui = await settingsPage(t, { language: 'ko' });
    const mini = await openPage(browser, ui.host, '/mini');
    t.after(() => mini.page.close());
    await mini.page.getByText('항상 위').waitFor();
    await openSettings(ui, '설정');

    await ui.dialog.getByRole('button', { name: '언어' }).click();
    await ui.page.getByRole('option', { name: 'English' }).click();

    await ui.page.waitForFunction(() => document.title === 'Tonwick — Record and practice with your own voice');
    await ui.dialog.getByRole('heading', { name: 'General' }).waitFor();
    await mini.page.getByText('Always on top').waitFor();
    assert.deepEqual(ui.sent('local_settings'), [{ language: 'en' }]);
    assert.deepEqual([...ui.problems, ...mini.problems], []);
  });

  test('a goal outside 1 to 120 or not whole is refused before sending', async (t) => {
    const ui = await settingsPage(t);
    await openSettings(ui);
    const goal = ui.dialog.getByRole('spinbutton', { name: 'Daily goal (minutes)' });
    for (const typed of ['0', '121', '2.5']) {
      await goal.fill(typed);
      await goal.press('Enter');
      await goal.blur();
      await ui.dialog.locator('.settings-feedback.failed', { hasText: 'Enter a whole number from 1 to 120.' }).waitFor();
    }
    assert.deepEqual(ui.sent('local_settings'), []);
    await goal.fill('30');
    await goal.blur();
    await feedback(ui.dialog, 'Saved');
    assert.deepEqual(ui.sent('local_settings'), [{ daily_goal: 30 }]);
    assert.equal((await ui.host.command('overview')).daily_goal, 30);
  });

  test('the milliseconds switch shows its preview both ways', async (t) => {
    const ui = await settingsPage(t);
    await openSettings(ui);
    await ui.section('recording');
    const row = ui.dialog.locator('.settings-show_milliseconds');
    await row.getByText('00:12', { exact: false }).waitFor();
    assert.doesNotMatch(await row.textContent(), /00:12\.345/);
    await row.getByRole('switch').click();
    await row.getByText('00:12.345', { exact: false }).waitFor();
    assert.equal(await row.getByRole('switch').isChecked(), true);
    assert.deepEqual(ui.sent('local_settings'), [{ show_milliseconds: true }]);
  });
});

describe('the presets', { skip: chromiumSkip }, () => {
  test('too many tags are refused on the client; a save sends the preset as it was loaded', async (t) => {
    const ui = await settingsPage(t);
    await openSettings(ui);
    await ui.section('presets');
    const loaded = (await ui.host.command('overview')).presets[0];
    const tags = ui.dialog.locator('.preset-tags input');
    await tags.fill(Array.from({ length: 33 }, (_, index) => `t${index}`).join(', '));
    await ui.dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await ui.dialog.locator('.settings-feedback.failed', { hasText: 'Use up to 32 tags' }).waitFor();
    await tags.fill(`ok, ${'x'.repeat(41)}`);
    await ui.dialog.getByRole('button', { name: 'Save', exact: true }).click();
    assert.deepEqual(ui.sent('local_preset'), []);

    await ui.dialog.locator('.preset-name input').fill(' Talks ');
    await tags.fill('slow, loud, slow');
    await ui.dialog.locator('.preset-state.dirty').waitFor();
    await ui.dialog.getByRole('button', { name: 'Save', exact: true }).click();
    await ui.dialog.locator('.preset-state:not(.dirty)').waitFor();
    assert.deepEqual(ui.sent('local_preset'), [
      { slot: 1, name: 'Talks', category: null, tags: ['slow', 'loud'], expected_preset: loaded },
    ]);
    assert.deepEqual((await ui.host.command('overview')).presets[0], { slot: 1, name: 'Talks', category: null, tags: ['slow', 'loud'] });
  });
});

// A choice made from the keyboard in a drop-down that its block rebuilds once
// the choice is shown: the focus is on the drop-down again, not on the dialog
// or the page, so that the next key goes on from there.
describe('the drop-downs', { skip: chromiumSkip }, () => {
  const dropdowns = [
    { section: 'general', label: 'Theme', option: 'Dark', sent: [{ theme: 'dark' }] },
    { section: 'recording', label: 'Default recording mode', option: 'Continuous', sent: [{ default_mode: 'continuous' }] },
    { section: 'presets', label: 'Category', option: 'Speech', sent: [] },
  ];
  for (const { section, label, option, sent } of dropdowns) {
    test(`${label} chosen from the keyboard keeps the focus`, async (t) => {
      const ui = await settingsPage(t);
      await openSettings(ui);
      await ui.section(section);
      const dropdown = ui.dialog.getByRole('button', { name: label, exact: true });
      await dropdown.focus();
      await ui.page.keyboard.press('Enter');
      const wanted = ui.page.getByRole('option', { name: option, exact: true });
      for (let presses = 0; !(await wanted.evaluate((element) => element === document.activeElement)); presses += 1) {
        assert.ok(presses < 8, `the arrow keys never reached ${option}`);
        await ui.page.keyboard.press('ArrowDown');
      }
      await ui.page.keyboard.press('Enter');
      await dropdown.filter({ hasText: option }).waitFor();
      await eventually(() => ui.page.evaluate(() => document.activeElement?.matches('.dropdown') === true), 'the focus on a drop-down');
      assert.equal(await dropdown.evaluate((element) => element === document.activeElement), true, 'the focus is on the drop-down');
      assert.deepEqual(ui.sent('local_settings'), sent);
      assert.deepEqual(ui.problems, []);
    });
  }
});

describe('the assistant', { skip: chromiumSkip }, () => {
  async function connect(folder) {
    const client = new Client({ name: 'tonwick-e2e', version: '1.0.0' });
    const transport = new StdioClientTransport({ command: server, args: [], env: { LOCALAPPDATA: folder }, stderr: 'inherit' });
    await client.connect(transport);
    return client;
  }

  const answer = async (client, name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    return { error: result.isError === true, text: result.content[0]?.text ?? '' };
  };

  test('the switches enable in order, and twk-mcp then answers tools it refused', async (t) => {
    const ui = await settingsPage(t);
    const client = await connect(ui.host.folder);
    t.after(() => client.close());
    // The bridge serves (disabled) once its status is written.
    await eventually(async () => (await answer(client, 'list_recordings')).text.includes('mcp_disabled'), 'the bridge to refuse');
    assert.match((await answer(client, 'get_taxonomy')).text, /mcp_disabled/);

    await openSettings(ui);
    await ui.section('mcp');
    const access = (name) => ui.dialog.getByRole('switch', { name, exact: true });
    for (const name of ['Recording list access', 'Category and tag catalog', 'Manage categories and tags']) {
      assert.equal(await access(name).isDisabled(), true, name);
    }
    await access('Allow AI connection').click();
    await access('Recording list access').and(ui.page.locator(':enabled')).waitFor();
    assert.equal(await access('Manage categories and tags').isDisabled(), true);
    assert.match((await answer(client, 'list_recordings')).text, /library_access_denied/);

    await access('Recording list access').click();
    await access('Recording list access').and(ui.page.locator(':checked')).waitFor();
    const listed = await answer(client, 'list_recordings');
    assert.equal(listed.error, false, listed.text);
    assert.match(listed.text, /Kept/);

    await access('Category and tag catalog').click();
    await access('Manage categories and tags').and(ui.page.locator(':enabled')).waitFor();
    await access('Manage categories and tags').click();
    await access('Manage categories and tags').and(ui.page.locator(':checked')).waitFor();
    const taxonomy = JSON.parse((await answer(client, 'get_taxonomy')).text);
    const upserted = await answer(client, 'upsert_category', { expected_revision: taxonomy.revision, name: 'Breathing', color: 'mint' });
    assert.equal(upserted.error, false, upserted.text);

    assert.deepEqual(ui.sent('local_settings'), [{ enabled: true }, { library: true }, { taxonomy_read: true }, { taxonomy_manage: true }]);
    await ui.dialog.locator('.mcp-preferences .settings-feedback', { hasText: 'Saved' }).waitFor();
    assert.deepEqual(ui.problems, []);
  });

  test('the copy button puts the exact configuration snippet on the clipboard', async (t) => {
    const ui = await settingsPage(t);
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: ui.host.origin });
    await ui.page.getByRole('button', { name: 'AI practice', exact: true }).click();
    await ui.dialog.getByRole('tab', { name: 'Sessions' }).focus();
    await ui.page.keyboard.press('End');
    const connection = ui.dialog.getByRole('tab', { name: 'AI connection' });
    assert.equal(await connection.getAttribute('aria-selected'), 'true');
    assert.equal(await ui.page.evaluate(() => document.activeElement?.id), 'ai-connection-tab');

    await ui.dialog.getByText('Connection settings').click();
    await ui.dialog.getByRole('button', { name: 'Copy' }).click();
    await ui.dialog.getByRole('button', { name: 'Copied' }).waitFor();
    const config = (await ui.host.command('overview')).mcp_config;
    assert.equal(config.mcpServers.tonwick.command, join(dirname(realpathSync(process.env.TONWICK_TEST_HOST)), 'twk-mcp'));
    assert.equal(await ui.page.evaluate(() => navigator.clipboard.readText()), JSON.stringify(config, null, 2));
  });
});

describe('assistant practice', { skip: chromiumSkip }, () => {
  test('a new session is created and prepared; a session is shared and edited', async (t) => {
    const ui = await settingsPage(t);
    await ui.page.getByRole('button', { name: 'AI practice', exact: true }).click();
    const form = ui.dialog.locator('form.new-session');
    const create = form.getByRole('button', { name: 'Create' });
    await form.getByLabel('Title').fill('Interview');
    await form.getByLabel('Script').fill('Tell me about yourself.');
    await form.getByLabel('Practice goal').fill('   ');
    assert.equal(await create.isDisabled(), true);
    await form.getByLabel('Practice goal').fill('Calm pace');
    await create.click();
    await ui.dialog.waitFor({ state: 'hidden' });

    const view = await ui.host.command('overview');
    const [created] = view.sessions;
    assert.deepEqual([created.title, created.script, created.goal], ['Interview', 'Tell me about yourself.', 'Calm pace']);
    assert.equal(view.active_session, created.id);
    assert.deepEqual(ui.sent('prepare_recording'), [{ session_id: created.id }]);

    await ui.page.getByRole('button', { name: 'AI practice', exact: true }).click();
    const card = ui.dialog.locator(`.session-card[data-session="${created.id}"]`);
    await card.getByLabel('Share with AI').click();
    await card.getByLabel('Share with AI').and(ui.page.locator(':checked')).waitFor();
    await card.getByRole('button', { name: 'Edit' }).click();
    await card.locator('.session-editor').getByLabel('Title').fill('Interview, second round');
    await card.getByRole('button', { name: 'Save', exact: true }).click();
    await card.locator('.session-editor').waitFor({ state: 'detached' });
    await card.getByRole('heading', { name: 'Interview, second round' }).waitFor();

    assert.deepEqual(ui.sent('local_share'), [{ session_id: created.id, shared: true }]);
    assert.deepEqual(ui.sent('update_session'), [
      { session_id: created.id, title: 'Interview, second round', script: 'Tell me about yourself.', goal: 'Calm pace' },
    ]);
    const saved = (await ui.host.command('overview')).sessions[0];
    assert.deepEqual([saved.title, saved.shared], ['Interview, second round', true]);
    assert.deepEqual(ui.problems, []);
  });

  test("a session's editor opens in view, and its Save waits for a title, a script and a goal", async (t) => {
    const ui = await settingsPage(t);
    for (const title of ['One', 'Two', 'Three', 'Four', 'Five']) {
      await ui.host.command('operate', { name: 'create_session', args: { title, script: 'Read slowly.', goal: 'Calm' } });
    }
    await ui.page.getByRole('button', { name: 'AI practice', exact: true }).click();
    // The page may show the sessions a poll later than the host made them: a card that came
    // after the editor opened would push it out of view.
    await eventually(async () => (await ui.dialog.locator('.session-card').count()) === 5, 'the five sessions to show');
    const card = ui.dialog.locator('.session-card').last();
    await card.getByRole('button', { name: 'Edit' }).click();
    const editor = card.locator('.session-editor');
    const save = editor.getByRole('button', { name: 'Save', exact: true });
    assert.equal(await shownUncovered(save), true, 'the editor is scrolled into view');

    for (const [label, blank] of [['Title', ''], ['Title', '  '], ['Script', ''], ['Practice goal', ' ']]) {
      const field = editor.getByLabel(label);
      const before = await field.inputValue();
      await field.fill(blank);
      assert.equal(await save.isDisabled(), true, `${label} ${JSON.stringify(blank)}`);
      await field.fill(before);
      assert.equal(await save.isDisabled(), false);
    }
    assert.deepEqual(ui.sent('update_session'), []);
    assert.deepEqual(ui.problems, []);
  });
});

describe('the about section', { skip: chromiumSkip }, () => {
  test('"check for updates" fires its window event, and a confirmed reset restores the settings', async (t) => {
    const ui = await settingsPage(t);
    await openSettings(ui);
    await ui.section('about');
    await ui.page.evaluate(() => {
      window.__updateChecks = 0;
      window.addEventListener('twk:check-updates', () => (window.__updateChecks += 1));
    });
    await ui.dialog.getByRole('button', { name: 'Check for updates' }).click();
    assert.equal(await ui.page.evaluate(() => window.__updateChecks), 1);
    // The page's update notice answers that check with its dialog, which is closed before going on.
    const notice = ui.page.locator('dialog.update-dialog[open]');
    await notice.getByRole('button', { name: 'Done' }).click();
    await notice.waitFor({ state: 'detached' });
    assert.match(await ui.dialog.locator('.about-version').textContent(), / · Linux \S+$/);

    await ui.dialog.getByRole('button', { name: 'Reset settings' }).click();
    await ui.dialog.getByRole('button', { name: 'Cancel' }).click();
    assert.deepEqual(ui.sent('local_settings_reset'), []);
    await ui.dialog.getByRole('button', { name: 'Reset settings' }).click();
    await ui.dialog.getByRole('button', { name: 'Reset', exact: true }).click();
    // The library's default language is Korean.
    await feedback(ui.dialog, '설정을 초기화했습니다.');
    assert.deepEqual(ui.sent('local_settings_reset'), [{}]);
    assert.equal((await ui.host.command('overview')).language, 'ko');
  });
});

describe('the storage section', { skip: chromiumSkip }, () => {
  test('a backup through the folder picker reports its folder; a cancelled picker reports cancelled', async (t) => {
    const ui = await settingsPage(t);
    const target = await mkdtemp(join(tmpdir(), 'tonwick-backup-target-'));
    t.after(() => rm(target, { recursive: true, force: true }));
    await openSettings(ui);
    await ui.section('storage');
    await ui.dialog.locator('.storage-count', { hasText: '1' }).waitFor();

    await ui.host.answerNextDialog(null);
    await ui.dialog.getByRole('button', { name: 'Back up to another location…' }).click();
    await feedback(ui.dialog, 'Backup cancelled. Originals are unchanged.');
    assert.deepEqual(await readdir(target), []);

    await ui.host.answerNextDialog(target);
    await ui.dialog.getByRole('button', { name: 'Back up to another location…' }).click();
    await feedback(ui.dialog, 'Backup complete.');
    const [made] = await readdir(target);
    assert.match(made, /^Tonwick-backup-/);
    const line = await ui.dialog.locator('.settings-feedback').textContent();
    assert.equal(line.trim(), `Backup complete. ${join(target, made)}`);
    assert.deepEqual(ui.problems, []);
  });
});
