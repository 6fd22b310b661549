import { describe, expect, it } from 'vitest';
import { aClip, aRecorder, aReference, aTake, aView } from '$lib/testing/views';
import type { LiveSnapshotReply, ReferenceResult, ReferenceView, StudioSnapshot } from '$lib/view-model';
import { inspectorCloses, liveTakeIds, mergeRecordReply, mergeRefresh, patchLive } from './view-merge';

interface Shape {
  sequence?: number;
  phase?: StudioSnapshot['snapshot']['phase'];
  clip?: string;
  takes?: (string | { id: string; deleted_at: number })[];
  session?: string | null;
  activeComparison?: string | null;
  reference?: ReferenceView;
  referenceResult?: ReferenceResult;
  language?: string;
  elapsed?: number;
}

const aResult: ReferenceResult = { take_id: 'r', takes: [], rounds: 1, status: 'completed' };

// Frozen, as the page bridge hands views out: a merge that changed one would throw.
function snapshot(shape: Shape = {}): StudioSnapshot {
  return aView({
    language: shape.language ?? 'en',
    recordings: (shape.takes ?? []).map((take) => (typeof take === 'string' ? aTake({ id: take }) : aTake(take))),
    active_session: shape.session ?? null,
    reference: shape.reference ?? null,
    reference_result: shape.referenceResult ?? null,
    comparison_state: { active_id: shape.activeComparison ?? null, sequence: false, queue: [], queue_index: 0 },
    snapshot: aRecorder({
      phase: shape.phase ?? 'idle',
      elapsed_ms: shape.elapsed ?? 0,
      snapshot_sequence: shape.sequence ?? 0,
      clip: shape.clip === undefined ? null : aClip({ id: shape.clip }),
    }),
  });
}

describe('liveTakeIds', () => {
  it('skips takes in the Trash and keeps the library order', () => {
    const view = snapshot({ takes: ['c', { id: 'b', deleted_at: 5 }, 'a'] });
    expect(liveTakeIds(view.recordings)).toEqual(['c', 'a']);
  });
});

describe('inspectorCloses', () => {
  const recordings = snapshot({ takes: ['c', { id: 'b', deleted_at: 5 }, 'a'] }).recordings;

  it.each([
    ['stays open on a take in the library', 'a', false],
    ['closes once its take is in the Trash', 'b', true],
    ['closes once its take is gone', 'gone', true],
    ['has nothing to close while closed', '', false],
  ])('%s', (_, takeId, closes) => {
    expect(inspectorCloses(takeId, recordings)).toBe(closes);
  });
});

describe('mergeRefresh', () => {
  it.each<[string, Shape, Shape, boolean]>([
    ['a newly started session', { session: null }, { session: 's1' }, true],
    ['another session', { session: 's1' }, { session: 's2' }, true],
    ['the same session', { session: 's1' }, { session: 's1' }, false],
    ['the session ended', { session: 's1' }, { session: null }, false],
  ])('closes the dialog on %s: %s', (_, before, after, closes) => {
    expect(mergeRefresh(snapshot(before), snapshot(after)).closeDialog).toBe(closes);
  });

  it.each<[string, Shape, Shape, string[] | undefined]>([
    ['a new clip selects itself', { clip: 'a', takes: ['a', 'b'] }, { clip: 'b', takes: ['a', 'b'] }, ['b']],
    ['the same clip leaves the selection', { clip: 'a', takes: ['a'] }, { clip: 'a', takes: ['a'] }, undefined],
    ['no clip leaves the selection', { clip: 'a', takes: ['a'] }, { takes: ['a'] }, undefined],
    [
      'a new clip while recording leaves the selection',
      { clip: 'a', takes: ['a', 'b'] },
      { clip: 'b', phase: 'recording', takes: ['a', 'b'] },
      undefined,
    ],
    [
      'a new clip during a comparison leaves the selection',
      { clip: 'a', takes: ['a', 'b'] },
      { clip: 'b', activeComparison: 'b', takes: ['a', 'b'] },
      undefined,
    ],
    ['a new take selects itself', { takes: ['a'] }, { takes: ['n', 'a'] }, ['n']],
    ['a new take wins over a new clip', { clip: 'a', takes: ['a', 'b'] }, { clip: 'b', takes: ['n', 'a', 'b'] }, ['n']],
    [
      'a new take selects itself while a comparison plays',
      { takes: ['a', 'b'] },
      { clip: 'b', activeComparison: 'b', takes: ['n', 'a', 'b'] },
      ['n'],
    ],
    ['a take restored from the Trash is no new take', { takes: [{ id: 'a', deleted_at: 1 }] }, { takes: ['a'] }, undefined],
    ['the newest take skips the Trash', { takes: ['a'] }, { takes: [{ id: 'x', deleted_at: 1 }, 'a'] }, undefined],
    ['the first refresh selects the newest take', {}, { takes: ['n', 'a'] }, ['n']],
  ])('%s', (_, before, after, selected) => {
    const view = before.takes === undefined && before.clip === undefined ? aView() : snapshot(before);
    expect(mergeRefresh(view, snapshot(after)).selected).toEqual(selected);
  });

  it('takes a newer reply whole', () => {
    const reply = snapshot({ sequence: 5, phase: 'recording', takes: ['n'] });
    const outcome = mergeRefresh(snapshot({ sequence: 4 }), reply);
    expect(outcome.view).toEqual(reply);
    expect(outcome.seen).toBe(5);
  });

  it('keeps the view itself when nothing but the sequence changed', () => {
    const view = snapshot({ sequence: 4, takes: ['a'], reference: aReference() });
    const outcome = mergeRefresh(view, snapshot({ sequence: 9, takes: ['a'], reference: aReference() }));
    expect(outcome.view).toBe(view);
    expect(outcome.seen).toBe(9);
  });

  it('keeps every unchanged member of the view', () => {
    const view = snapshot({ sequence: 4, takes: ['a'], language: 'en' });
    const reply = snapshot({ sequence: 5, takes: ['n', 'a'], language: 'en', phase: 'recording' });
    const merged = mergeRefresh(view, reply).view;
    expect(merged).not.toBe(view);
    expect(Object.isFrozen(merged)).toBe(true);
    for (const member of ['memos', 'presets', 'permissions', 'comparison_state', 'reference'] as const) {
      expect(merged[member]).toBe(view[member]);
    }
    expect(merged.recordings).toBe(reply.recordings);
    expect(merged.snapshot).toBe(reply.snapshot);
  });

  it('guards against replies older than the newest seen, not than the view', () => {
    // The view still shows sequence 4; 8 was seen, with the same recorder state.
    const view = snapshot({ sequence: 4, phase: 'recording' });
    const stale = snapshot({ sequence: 6, phase: 'idle' });
    const outcome = mergeRefresh(view, stale, 8);
    expect(outcome.view.snapshot).toBe(view.snapshot);
    expect(outcome.seen).toBe(8);
  });

  it.each([
    ['lower', 3],
    ['absent', undefined],
  ])('keeps the recorder members of the view when the reply sequence is %s', (_, sequence) => {
    const view = snapshot({
      sequence: 4,
      phase: 'recording',
      reference: aReference(),
      referenceResult: aResult,
      activeComparison: 'c',
    });
    const reply = snapshot({ sequence, phase: 'idle', takes: ['n'], language: 'ja' });
    const merged = mergeRefresh(view, reply).view;
    for (const member of ['snapshot', 'reference', 'reference_result', 'comparison_state'] as const) {
      expect(merged[member]).toBe(view[member]);
    }
    expect(merged.recordings).toBe(reply.recordings);
    expect(merged.language).toBe('ja');
  });

  it('accepts an equal sequence', () => {
    const reply = snapshot({ sequence: 4, phase: 'idle' });
    expect(mergeRefresh(snapshot({ sequence: 4, phase: 'recording' }), reply).view.snapshot).toBe(reply.snapshot);
  });
});

describe('mergeRecordReply', () => {
  it('selects a new clip and guards the sequence, but does not select new takes', () => {
    const view = snapshot({ sequence: 6, clip: 'a', takes: ['a'] });
    const reply = snapshot({ sequence: 5, clip: 'b', takes: ['b', 'a'] });
    const outcome = mergeRecordReply(view, reply);
    expect(outcome.selected).toEqual(['b']);
    expect(outcome.view.snapshot).toBe(view.snapshot);
    expect(outcome.view.recordings).toBe(reply.recordings);
  });

  it('leaves the selection while recording', () => {
    const outcome = mergeRecordReply(snapshot({ clip: 'a' }), snapshot({ clip: 'b', phase: 'recording' }));
    expect(outcome.selected).toBeUndefined();
  });
});

describe('patchLive', () => {
  const view = snapshot({ sequence: 10, takes: ['a'], language: 'es' });
  const live = (sequence?: number): LiveSnapshotReply => {
    const { snapshot: recorder, reference, reference_result, comparison_state } = snapshot({
      sequence,
      phase: 'recording',
      reference: aReference(),
    });
    return { snapshot: recorder, reference, reference_result, comparison_state };
  };

  it.each([
    ['a newer reply', 11, true],
    ['an equal sequence', 10, true],
    ['an older reply', 9, false],
    ['a reply without a sequence', undefined, false],
  ])('%s', (_, sequence, accepted) => {
    const reply = live(sequence);
    const patched = patchLive(view, reply);
    if (!accepted) {
      expect(patched).toBeUndefined();
      return;
    }
    expect(patched?.seen).toBe(sequence);
    expect(patched?.view).toMatchObject({
      snapshot: reply.snapshot,
      reference: reply.reference,
      reference_result: reply.reference_result,
      comparison_state: reply.comparison_state,
      recordings: view.recordings,
      language: 'es',
    });
  });
});

describe('patchLive keeps what did not change', () => {
  const view = snapshot({ sequence: 10, takes: ['a'], phase: 'recording', elapsed: 500 });
  const live = (shape: Shape): LiveSnapshotReply => {
    const { snapshot: recorder, reference, reference_result, comparison_state } = snapshot(shape);
    return { snapshot: recorder, reference, reference_result, comparison_state };
  };

  it('leaves the very same view when only the sequence moved on', () => {
    const patched = patchLive(view, live({ sequence: 11, phase: 'recording', elapsed: 500 }));
    expect(patched?.view).toBe(view);
    expect(patched?.seen).toBe(11);
  });

  it('replaces only the recorder state when it changed', () => {
    const patched = patchLive(view, live({ sequence: 12, phase: 'recording', elapsed: 533 }));
    expect(patched?.view).not.toBe(view);
    expect(patched?.view.snapshot.elapsed_ms).toBe(533);
    expect(patched?.view.recordings).toBe(view.recordings);
    expect(patched?.view.comparison_state).toBe(view.comparison_state);
  });
});
