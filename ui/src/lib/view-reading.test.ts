import { describe, expect, it } from 'vitest';
import { aMemo, aNote, aPreset, aSession, aTake, aView, somePreferences } from './testing/views';
import type { StudioSnapshot } from './view-model';
import { LATEST_DATE_MS } from './date-text';
import { readMemo, readPreferences, readPreset, readSession, readStudioView, readTake } from './view-reading';
import { deepFreeze } from './view-sharing';

/** A record as a hand-edited file may hold it: `changes` over a whole one, `undefined` removes a member. */
function odd<T extends object>(record: T, changes: Record<string, unknown>): unknown {
  const changed: Record<string, unknown> = { ...record, ...changes };
  for (const [name, value] of Object.entries(changes)) if (value === undefined) delete changed[name];
  return deepFreeze(changed);
}

/** A reply of the program whose record lists hold what a file may hold. */
function replyWith(lists: Record<string, unknown>): StudioSnapshot {
  return deepFreeze({ ...aView(), ...lists }) as unknown as StudioSnapshot;
}

const take = aTake({ id: 't', title: 'Vowels', category: 'Speech', tags: ['warmup'], session_id: 's', waveform: [0.5] });
// The accompaniment's record, as the program sends it: the take without these members.
const { waveform: _w, reflection: _r, reflection_revision: _v, deleted_at: _d, ...background } = take;

describe('readTake', () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['a date that is a text', { created_at: '2026-01-01' }, { created_at: null }],
    ['a date that is missing', { created_at: undefined }, { created_at: null }],
    ['a date that is no finite number', { created_at: Number.NaN }, { created_at: null }],
    ['a date far beyond what a Date holds', { created_at: 1e300 }, { created_at: null }],
    ['a date of 2^63 milliseconds', { created_at: 2 ** 63 }, { created_at: null }],
    ['a date just beyond what a Date holds', { created_at: LATEST_DATE_MS + 1 }, { created_at: null }],
    ['a date just before what a Date holds', { created_at: -LATEST_DATE_MS - 1 }, { created_at: null }],
    ['a duration that is a text', { duration_ms: '2500' }, { duration_ms: null }],
    ['a negative duration', { duration_ms: -5 }, { duration_ms: null }],
    ['a duration beyond the whole numbers computed exactly', { duration_ms: Number.MAX_SAFE_INTEGER + 1 }, { duration_ms: null }],
    ['a duration of 2^63 milliseconds', { duration_ms: 2 ** 63 }, { duration_ms: null }],
    ['a duration of 1e300 milliseconds', { duration_ms: 1e300 }, { duration_ms: null }],
    ['a title that is a number', { title: 42 }, { title: '' }],
    ['tags that are a text', { tags: 'warmup' }, { tags: null }],
    ['tags with elements of other kinds', { tags: ['warmup', 3, null, { a: 1 }] }, { tags: ['warmup'] }],
    ['a waveform that is an object', { waveform: { level: 1 } }, { waveform: [] }],
    ['a waveform with levels of other kinds', { waveform: [0.5, '0.7', null, true] }, { waveform: [0.5, null, null, null] }],
    ['a category that is a number', { category: 3 }, { category: null }],
    ['a session that is an object', { session_id: { id: 's' } }, { session_id: null }],
    ['a metadata revision that is a number', { metadata_revision: 7 }, { metadata_revision: '' }],
    ['a reflection that is a list', { reflection: ['good'], reflection_revision: null }, { reflection: '', reflection_revision: '' }],
    ['an import mark that is a text', { imported: 'yes' }, { imported: false }],
    ['a Trash mark that is a text', { deleted_at: '2026-01-02' }, { deleted_at: 'unknown' }],
    ['a Trash mark beyond what a Date holds', { deleted_at: 1e300 }, { deleted_at: 'unknown' }],
    ['a Trash mark that is missing', { deleted_at: undefined }, { deleted_at: null }],
    ['a take id that is a number', { take_id: 9 }, { take_id: '' }],
  ])('reads %s as unknown and keeps every other member', (_, changes, read) => {
    expect(readTake(odd(take, changes))).toEqual({ ...take, ...read });
  });

  it.each<[string, unknown]>([
    ['a shadowing round of another kind', { reference_id: 5, reference_round: '2' }],
    ['a member the view does not name', { colour: 'red' }],
  ])('leaves out %s', (_, changes) => {
    expect(readTake(odd(take, changes as Record<string, unknown>))).toEqual(take);
  });

  it.each<[string, Record<string, unknown>]>([
    ['the first and the last time a Date holds', { created_at: -LATEST_DATE_MS, deleted_at: LATEST_DATE_MS }],
    ['no length and the longest one computed exactly', { duration_ms: 0 }],
    ['the longest length computed exactly', { duration_ms: Number.MAX_SAFE_INTEGER }],
  ])('gives a take with %s as it is', (_, changes) => {
    const edge = deepFreeze({ ...take, ...changes });
    expect(readTake(edge)).toBe(edge);
  });

  it('keeps a shadowing round of the right kinds', () => {
    const round = { ...take, reference_id: 'r', reference_round: 2 };
    expect(readTake(deepFreeze(round))).toBe(round);
  });

  it.each<[string, unknown]>([
    ['a text', 'take'],
    ['null', null],
    ['a list', [take]],
    ['a take without an id', odd(take, { id: undefined })],
    ['a take whose id is a number', odd(take, { id: 5 })],
    ['a take whose id is empty', odd(take, { id: '' })],
  ])('leaves out a record that is %s', (_, record) => {
    expect(readTake(record)).toBeUndefined();
  });

  it('gives a take that fits as the very object, and an odd one as the same object each time', () => {
    const whole = deepFreeze({ ...take });
    expect(readTake(whole)).toBe(whole);
    const dated = odd(take, { created_at: '2026-01-01' });
    expect(readTake(dated)).toBe(readTake(dated));
    expect(Object.isFrozen(readTake(dated))).toBe(true);
  });
});

describe('readSession', () => {
  const session = aSession({
    id: 's',
    title: 'Greeting',
    recording_tags: ['warmup'],
    notes: [aNote({ id: 'n', take_id: 't', text: 'Slower' })],
    events: [{ created_at: 1, cursor: 'c', sequence: 1, take_id: null, type: 'take_saved' }],
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['texts that are numbers', { title: 1, script: 2, goal: 3, revision: 4 }, { title: '', script: '', goal: '', revision: '' }],
    ['a sharing mark that is a text', { shared: 'true' }, { shared: false }],
    ['a status the pages do not know', { status: 'paused' }, { status: null }],
    ['a status that is a number', { status: 1 }, { status: null }],
    ['a recording category that is a list', { recording_category: ['Speech'] }, { recording_category: null }],
    ['recording tags that are a text', { recording_tags: 'warmup' }, { recording_tags: [] }],
    ['notes that are an object', { notes: { n: 1 } }, { notes: [] }],
    ['events that are a text', { events: 'none' }, { events: [] }],
    ['a sequence and a date that are texts', { sequence: '3', created_at: 'today' }, { sequence: null, created_at: null }],
    ['a date no Date holds', { created_at: 2 ** 63 }, { created_at: null }],
    [
      'a note of odd kinds among whole ones',
      { notes: [...session.notes, 'note', odd(aNote({ id: 'm' }), { kind: 5, text: null, take_id: 2, created_at: '1' })] },
      { notes: [...session.notes, { ...aNote({ id: 'm' }), kind: null, text: '', take_id: null, created_at: null }] },
    ],
    [
      'notes that repeat an id, or whose id is empty',
      { notes: [...session.notes, aNote({ id: 'n', text: 'Again' }), aNote({ id: '' }), aNote({ id: 'm', created_at: 1e300 })] },
      { notes: [...session.notes, { ...aNote({ id: 'm' }), created_at: null }] },
    ],
    [
      'an event of odd kinds',
      { events: [{ created_at: 'x', cursor: 1, sequence: null, take_id: 5, type: [] }] },
      { events: [{ created_at: null, cursor: '', sequence: null, take_id: null, type: '' }] },
    ],
  ])('reads %s as unknown', (_, changes, read) => {
    expect(readSession(odd(session, changes))).toEqual({ ...session, ...read });
  });

  it('leaves out a session without a text id, and gives a whole one as it is', () => {
    expect(readSession(odd(session, { id: 7 }))).toBeUndefined();
    const whole = deepFreeze({ ...session });
    expect(readSession(whole)).toBe(whole);
  });
});

describe('readMemo', () => {
  const memo = aMemo({ id: 'm', title: 'Warm-up', body: 'Lips' });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['a title that is a number', { title: 5 }, { title: '' }],
    ['a body that is an object', { body: { text: 'Lips' } }, { body: '' }],
    ['a memo id and revision that are missing', { memo_id: undefined, revision: undefined }, { memo_id: '', revision: '' }],
  ])('reads %s as empty', (_, changes, read) => {
    expect(readMemo(odd(memo, changes))).toEqual({ ...memo, ...read });
  });

  it('leaves out a memo without a text id', () => {
    expect(readMemo(odd(memo, { id: null }))).toBeUndefined();
  });
});

describe('readPreset', () => {
  const preset = aPreset({ slot: 1, name: 'Speech', category: 'Speech', tags: ['warmup'] });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['a name that is a number', { name: 3 }, { name: '' }],
    ['a category that is a flag', { category: true }, { category: null }],
    ['tags that are an object', { tags: { warmup: true } }, { tags: [] }],
    ['tags with a number among them', { tags: ['warmup', 1] }, { tags: ['warmup'] }],
  ])('reads %s as unknown', (_, changes, read) => {
    expect(readPreset(odd(preset, changes))).toEqual({ ...preset, ...read });
  });

  it.each([['a text', '1'], ['missing', undefined], ['null', null]])('leaves out a preset whose slot is %s', (_, slot) => {
    expect(readPreset(odd(preset, { slot }))).toBeUndefined();
  });
});

describe('readStudioView', () => {
  const whole = replyWith({
    recordings: [take, aTake({ id: 'u' })],
    sessions: [aSession({ id: 's' })],
    memos: [aMemo({ id: 'm' })],
    presets: [aPreset({ slot: 1 })],
    background,
  });

  it('gives a view whose records all fit as the very reply', () => {
    expect(readStudioView(whole)).toBe(whole);
  });

  it('reads the odd records and keeps every other part of the reply as it is', () => {
    const reply = replyWith({ ...whole, recordings: [whole.recordings[0], odd(take, { id: 'd', created_at: '2026-01-01' }), 5] });
    const view = readStudioView(reply);
    expect(view.recordings[0]).toBe(whole.recordings[0]);
    expect(view.recordings.map((entry) => [entry.id, entry.created_at])).toEqual([
      ['t', take.created_at],
      ['d', null],
    ]);
    for (const name of ['sessions', 'memos', 'presets', 'background', 'snapshot', 'preferences'] as const) {
      expect(view[name]).toBe(reply[name]);
    }
    expect(Object.isFrozen(view)).toBe(true);
    expect(readStudioView(reply)).toBe(view);
    // The next reply shares the parts that did not change, and so does its view.
    const next = readStudioView(replyWith({ ...reply, daily_goal: 6 }));
    expect(next.recordings).toBe(view.recordings);
    expect(next.daily_goal).toBe(6);
  });

  it.each<[string, Record<string, unknown>, Partial<StudioSnapshot>]>([
    ['record lists that are not lists', { recordings: {}, sessions: 'x', memos: null, presets: 3 }, { recordings: [], sessions: [], memos: [], presets: [] }],
    ['an accompaniment that is not a take', { background: 'take' }, { background: null }],
    ['an accompaniment of odd kinds', { background: odd(background, { duration_ms: '1' }) }, { background: { ...background, duration_ms: null } }],
    [
      'takes that repeat an earlier id, or whose id is empty',
      { recordings: [take, odd(take, { title: 'Again' }), odd(take, { id: '' }), aTake({ id: 'u' }), aTake({ id: 'u', title: 'Third' })] },
      { recordings: whole.recordings },
    ],
    [
      'sessions, memos and presets that repeat an earlier address, or whose id is empty',
      {
        sessions: [aSession({ id: 's' }), aSession({ id: 's', title: 'Again' }), aSession({ id: '' })],
        memos: [aMemo({ id: '' }), aMemo({ id: 'm' }), aMemo({ id: 'm', title: 'Again' })],
        presets: [aPreset({ slot: 1 }), aPreset({ slot: 1, name: 'Again' })],
      },
      { sessions: whole.sessions, memos: whole.memos, presets: whole.presets },
    ],
    [
      'preferences the pages do not know',
      { preferences: { ...somePreferences({ default_mode: 'continuous' }), default_mode: 'bogus', practice_text_dock: 'middle', practice_panel_content: 'all', show_practice_memo: 'no' } },
      { preferences: somePreferences({ default_mode: 'hold_loop', practice_text_dock: 'top', practice_panel_content: 'both', show_practice_memo: true }) },
    ],
    ['preferences that are no object', { preferences: null }, { preferences: somePreferences() }],
  ])('reads %s', (_, lists, read) => {
    const view = readStudioView(replyWith({ ...whole, ...lists }));
    expect(view).toEqual({ ...whole, ...read });
  });
});
