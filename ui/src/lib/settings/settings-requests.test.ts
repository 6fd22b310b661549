import { describe, expect, it } from 'vitest';
import type { RunOperation } from '$lib/page-operations';
import { SettingsRequests } from './settings-requests.svelte';

const t = () => (key: string) => `<${key}>`;

/** A `run` whose replies the test hands out, recording what was sent. */
function scriptedRun() {
  const sent: [string, Record<string, unknown>][] = [];
  const pending: ((reply: unknown) => void)[] = [];
  const run: RunOperation = <Reply>(name: string, args: Record<string, unknown> = {}) => {
    sent.push([name, args]);
    // The test hands out the reply each operation would answer.
    return new Promise<Reply | null>((resolve) => pending.push((reply) => resolve(reply as Reply | null)));
  };
  return { run, sent, answer: (reply: unknown) => pending.shift()?.(reply) };
}

describe('the settings dialog requests', () => {
  it.each<[string, unknown, boolean, string, boolean]>([
    ['a reply', { theme: 'dark' }, false, '<savedOk>', false],
    ['a silent reply', { theme: 'dark' }, true, '', false],
    ['no reply', null, false, '<settingsError>', true],
    ['no reply, silent', null, true, '<settingsError>', true],
  ])('%s', async (_, reply, silent, feedback, failed) => {
    const scripted = scriptedRun();
    const requests = new SettingsRequests(() => scripted.run, t);
    const answered = requests.send('local_settings', { theme: 'dark' }, silent);
    expect(requests.saving).toBe(true);
    scripted.answer(reply);
    expect(await answered).toEqual(reply === null ? undefined : reply);
    expect([requests.saving, requests.feedback, requests.failed]).toEqual([false, feedback, failed]);
  });

  it('drops a request while one is in flight and clears the last feedback on the next', async () => {
    const scripted = scriptedRun();
    const requests = new SettingsRequests(() => scripted.run, t);
    requests.refuse('settingsGoalRange');
    const first = requests.setting('language', 'en');
    expect([requests.feedback, requests.failed]).toEqual(['', false]);
    expect(await requests.setting('theme', 'dark')).toBeUndefined();
    scripted.answer({});
    await first;
    expect(scripted.sent).toEqual([['local_settings', { language: 'en' }]]);
  });
});
