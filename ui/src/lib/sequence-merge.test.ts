import { describe, expect, it } from 'vitest';
import { mergeWhole, patchLive } from './sequence-merge';
import { aRecorder, aReference, aView } from './testing/views';
import type { LiveSnapshotReply, StudioSnapshot } from './view-model';

function studio(sequence: number, language = 'en', elapsed = sequence * 10): StudioSnapshot {
  return aView({ language, snapshot: aRecorder({ snapshot_sequence: sequence, elapsed_ms: elapsed }) });
}

describe('mergeWhole', () => {
  it.each([
    { name: 'newer reply', shown: 4, reply: 5, keepsShown: false },
    { name: 'equal reply', shown: 5, reply: 5, keepsShown: false },
    { name: 'older reply', shown: 5, reply: 4, keepsShown: true },
  ])('$name', ({ shown, reply, keepsShown }) => {
    const before = studio(shown, 'ko');
    const incoming = studio(reply, 'en');
    const { view: merged, seen } = mergeWhole(before, incoming);
    expect(merged.language).toBe('en');
    expect(merged.snapshot.elapsed_ms).toBe((keepsShown ? before : incoming).snapshot.elapsed_ms);
    expect(seen).toBe(keepsShown ? shown : reply);
  });

  it('keeps the shown view itself when only the sequence moved on', () => {
    const before = studio(4, 'en', 100);
    const merged = mergeWhole(before, studio(7, 'en', 100));
    expect(merged.view).toBe(before);
    expect(merged.seen).toBe(7);
    // A reply older than the newest accepted keeps the shown recorder state.
    const stale = mergeWhole(before, studio(6, 'en', 300), merged.seen);
    expect(stale.view).toBe(before);
    expect(stale.seen).toBe(7);
  });
});

describe('patchLive', () => {
  it.each([
    { name: 'newer live part', shown: 4, live: 5, taken: true },
    { name: 'equal live part', shown: 5, live: 5, taken: true },
    { name: 'older live part', shown: 5, live: 4, taken: false },
  ])('$name', ({ shown, live, taken }) => {
    const before = studio(shown);
    const reference = aReference();
    const reply: LiveSnapshotReply = { ...before, snapshot: studio(live).snapshot, reference };
    const merged = patchLive(before, reply);
    if (!taken) return expect(merged).toBeUndefined();
    expect(merged?.view.snapshot).toEqual(reply.snapshot);
    expect(merged?.view.reference).toBe(reference);
    expect(merged?.view.sessions).toBe(before.sessions);
  });
});
