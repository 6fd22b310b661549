import { describe, expect, it } from 'vitest';
import { PreviewSnapshot, type StudioSnapshot } from '../commands';
import { deepFreeze } from '../view-sharing';
import { mergeLiveSnapshot, mergeStudioSnapshot, snapshotSequence } from './snapshot-merge';

function studio(sequence: number | undefined, language = 'en', elapsed = (sequence ?? 0) * 10): StudioSnapshot {
  const recorder = { ...PreviewSnapshot.snapshot, elapsed_ms: elapsed };
  if (sequence !== undefined) recorder.snapshot_sequence = sequence;
  return deepFreeze({ ...PreviewSnapshot, language, snapshot: recorder });
}

describe('snapshotSequence', () => {
  it.each([
    { name: 'a number', value: 7, expected: 7 },
    { name: 'missing', value: undefined, expected: 0 },
    { name: 'not a number', value: '9', expected: 0 },
  ])('of $name is $expected', ({ value, expected }) => {
    expect(snapshotSequence({ ...PreviewSnapshot.snapshot, snapshot_sequence: value })).toBe(expected);
  });
});

describe('mergeStudioSnapshot', () => {
  it.each([
    { name: 'newer reply', shown: 4, reply: 5, keepsShown: false },
    { name: 'equal reply', shown: 5, reply: 5, keepsShown: false },
    { name: 'older reply', shown: 5, reply: 4, keepsShown: true },
    { name: 'reply without sequence over shown 0', shown: 0, reply: undefined, keepsShown: false },
    { name: 'reply without sequence over shown 3', shown: 3, reply: undefined, keepsShown: true },
    { name: 'reply over shown without sequence', shown: undefined, reply: 1, keepsShown: false },
  ])('$name', ({ shown, reply, keepsShown }) => {
    const before = studio(shown, 'ko');
    const incoming = studio(reply, 'en');
    const { shown: merged, seen } = mergeStudioSnapshot(before, incoming);
    expect(merged.language).toBe('en');
    expect(merged.snapshot.elapsed_ms).toBe((keepsShown ? before : incoming).snapshot.elapsed_ms);
    expect(seen).toBe(keepsShown ? shown : (reply ?? 0));
  });

  it('keeps the shown snapshot itself when only the sequence moved on', () => {
    const before = studio(4, 'en', 100);
    const merged = mergeStudioSnapshot(before, studio(7, 'en', 100));
    expect(merged.shown).toBe(before);
    expect(merged.seen).toBe(7);
    // A reply older than the newest accepted keeps the shown recorder state.
    const stale = mergeStudioSnapshot(before, studio(6, 'en', 300), merged.seen);
    expect(stale.shown).toBe(before);
    expect(stale.seen).toBe(7);
  });
});

describe('mergeLiveSnapshot', () => {
  it.each([
    { name: 'newer live part', shown: 4, live: 5, taken: true },
    { name: 'equal live part', shown: 5, live: 5, taken: true },
    { name: 'older live part', shown: 5, live: 4, taken: false },
    { name: 'live part without sequence over shown 2', shown: 2, live: undefined, taken: false },
  ])('$name', ({ shown, live, taken }) => {
    const before = studio(shown);
    const reference = { stage: 'ready' };
    const reply = { snapshot: studio(live).snapshot, reference, reference_result: null };
    const { shown: merged } = mergeLiveSnapshot(before, reply);
    expect(merged.snapshot).toEqual(taken ? reply.snapshot : before.snapshot);
    expect(merged.reference).toBe(taken ? reference : before.reference);
    expect(merged.sessions).toBe(before.sessions);
  });
});
