import { describe, expect, it } from 'vitest';
import { aPreset, aRecorder, aReference, aView } from '$lib/testing/views';
import type { Preset } from '$lib/view-model';
import {
  backupOutcome,
  draftAfterSave,
  draftIsDirty,
  draftOf,
  goalFromText,
  mcpSnippet,
  megabytesText,
  platformLabel,
  presetSave,
  sessionTextsComplete,
  settingsLocked,
  withDrafts,
} from './settings-rules';

describe('a session form that may be sent', () => {
  const texts = { title: 'Interview', script: 'Tell me about yourself.', goal: 'Calm' };
  it.each<[string, Partial<typeof texts>, boolean]>([
    ['all filled', {}, true],
    ['empty title', { title: '' }, false],
    ['blank title', { title: '   ' }, false],
    ['empty script', { script: '' }, false],
    ['blank goal', { goal: '\n ' }, false],
  ])('%s', (_name, change, complete) => {
    expect(sessionTextsComplete({ ...texts, ...change })).toBe(complete);
  });
});

describe('the daily goal field', () => {
  it.each<[string, number | null]>([
    ['1', 1],
    ['120', 120],
    [' 30 ', 30],
    ['0', null],
    ['121', null],
    ['', null],
    ['2.5', null],
    ['-3', null],
    ['1e2', null],
    ['abc', null],
  ])('%j', (text, goal) => {
    expect(goalFromText(text)).toBe(goal);
  });
});

describe('locked while the recorder is not idle', () => {
  it.each([
    ['idle', aView(), false],
    ['recording', aView({ snapshot: aRecorder({ phase: 'recording' }) }), true],
    ['playing', aView({ snapshot: aRecorder({ phase: 'loop_playback' }) }), true],
    ['a shadowing run', aView({ reference: aReference() }), true],
  ])('%s', (_, view, locked) => {
    expect(settingsLocked(view)).toBe(locked);
  });
});

describe('preset drafts', () => {
  const preset = aPreset({ slot: 2, name: 'Warm-up', category: 'Work', tags: ['a', 'b'] });

  it('keeps drafts and adds the missing ones', () => {
    const edited = { ...draftOf(preset), name: 'Edited' };
    const drafts = withDrafts(new Map([[2, edited]]), [aPreset({ slot: 1 }), preset]);
    expect(drafts.get(2)).toBe(edited);
    expect(drafts.get(1)?.name).toBe('1');
  });

  it.each<[string, Partial<ReturnType<typeof draftOf>>, boolean]>([
    ['as loaded', {}, false],
    ['a new name', { name: 'Other' }, true],
    ['no category', { category: '' }, true],
    ['tags typed differently', { tags: 'a,b' }, true],
  ])('dirty: %s', (_, change, dirty) => {
    expect(draftIsDirty({ ...draftOf(preset), ...change })).toBe(dirty);
  });

  it('loads an uncategorized preset as an empty category', () => {
    const draft = draftOf(aPreset({ slot: 1, category: null, tags: [] }));
    expect(draft).toMatchObject({ category: '', tags: '' });
    expect(draftIsDirty(draft)).toBe(false);
  });

  const many = (count: number) => Array.from({ length: count }, (_, index) => `t${index}`).join(', ');
  it.each<[string, string, boolean]>([
    ['32 tags', many(32), true],
    ['33 tags', many(33), false],
    ['33 tags of which one repeats', `${many(32)}, t0`, true],
    ['a tag of 40 characters', 'x'.repeat(40), true],
    ['a tag of 41 characters', 'x'.repeat(41), false],
    ['40 characters outside the basic plane', '😀'.repeat(40), true],
  ])('tag limits: %s', (_, tags, sent) => {
    expect(presetSave(1, { ...draftOf(preset), tags }).kind).toBe(sent ? 'send' : 'tagLimit');
  });

  it('sends the trimmed name, the tags once each and the preset as loaded', () => {
    const draft = { ...draftOf(preset), name: '  Evening ', category: '', tags: 'a, b, a, , c' };
    const save = presetSave(2, draft);
    expect(save).toEqual({
      kind: 'send',
      sent: { slot: 2, name: 'Evening', category: null, tags: ['a', 'b', 'c'] },
      args: { slot: 2, name: 'Evening', category: null, tags: ['a', 'b', 'c'], expected_preset: preset },
    });
  });

  it.each<[string, { presets: Preset[] } | null, string]>([
    ['from the reply', { presets: [aPreset({ slot: 2, name: 'Saved' })] }, 'Saved'],
    ['from what was sent when the reply has no such slot', { presets: [] }, 'Sent'],
    ['from what was sent without a reply', null, 'Sent'],
  ])('after a save: %s', (_, reply, name) => {
    const draft = draftAfterSave(reply, aPreset({ slot: 2, name: 'Sent' }));
    expect(draft.name).toBe(name);
    expect(draftIsDirty(draft)).toBe(false);
  });
});

describe('the backup reply', () => {
  it.each<[unknown, ReturnType<typeof backupOutcome>]>([
    [null, { kind: 'cancelled' }],
    ['/home/a/Tonwick-backup-1', { kind: 'saved', path: '/home/a/Tonwick-backup-1' }],
    ['', { kind: 'failed' }],
    [undefined, { kind: 'failed' }],
    [{ path: '/x' }, { kind: 'failed' }],
  ])('%j', (reply, outcome) => {
    expect(backupOutcome(reply)).toEqual(outcome);
  });
});

describe('texts', () => {
  it.each<[unknown, string, string]>([
    [0, 'en', '0 MB'],
    [1_572_864, 'en', '1.5 MB'],
    [1_600_000, 'en', '1.5 MB'],
    [1_572_864, 'es', '1,5 MB'],
    [undefined, 'en', '—'],
  ])('%j bytes in %s', (bytes, language, text) => {
    expect(megabytesText(bytes, language)).toBe(text);
  });

  it.each([
    ['Linux x86_64', 'Linux x86-64'],
    ['Linux aarch64', 'Linux aarch64'],
    ['linux riscv64', 'Linux riscv64'],
    ['Linux', 'Linux'],
    ['', 'Linux'],
  ])('platform %j', (platform, label) => {
    expect(platformLabel(platform)).toBe(label);
  });

  it('writes the configuration indented by two spaces, with a fallback', () => {
    const config = { mcpServers: { tonwick: { command: '/opt/tonwick/twk-mcp', args: [] } } };
    expect(mcpSnippet(config)).toBe(
      '{\n  "mcpServers": {\n    "tonwick": {\n      "command": "/opt/tonwick/twk-mcp",\n      "args": []\n    }\n  }\n}',
    );
    expect(JSON.parse(mcpSnippet(undefined))).toEqual({ mcpServers: { tonwick: { command: 'twk-mcp', args: [] } } });
  });
});
