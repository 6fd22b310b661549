import { describe, expect, it } from 'vitest';
import { aClip, aRecorder, aReference, aTake, aView } from '$lib/testing/views';
import type { ComparisonState } from '$lib/view-model';
import {
  addableTakes,
  comparisonLocked,
  comparisonPlaying,
  comparisonRows,
  dragOrder,
  edgeScroll,
  followIncluded,
  includedInOrder,
  isComparisonSpace,
  movedOrder,
  pastThreshold,
  playIndex,
  playheadPercent,
  transportStatus,
  type RowBox,
} from './comparison-rules';

const t = (key: string) => `<${key}>`;
const takes = ['a', 'b', 'c', 'd'].map((id) => aTake({ id, title: id.toUpperCase() }));
const trashed = aTake({ id: 'x', deleted_at: 5 });

function state(changes: Partial<ComparisonState>): ComparisonState {
  return { active_id: null, queue: [], queue_index: 0, sequence: false, ...changes };
}

/** A view comparing a, b and c, with `active` playing (or paused) as the recorder's clip. */
function playingView(active: string | null, changes: Partial<ComparisonState> = {}, paused = false) {
  return aView({
    recordings: [...takes, trashed],
    comparison: ['a', 'b', 'c'],
    comparison_state: state({ active_id: active, ...changes }),
    snapshot: aRecorder({ phase: 'playback_once', paused, clip: aClip({ id: active ?? 'none' }) }),
  });
}

describe('followIncluded', () => {
  it.each([
    ['opening checks every take', [], [], ['a', 'b'], ['a', 'b']],
    ['an unchecked take stays unchecked', ['a', 'b', 'c'], ['a', 'c'], ['a', 'b', 'c'], ['a', 'c']],
    ['an added take is checked', ['a', 'b'], ['a'], ['a', 'b', 'c'], ['a', 'c']],
    ['a removed take drops out', ['a', 'b', 'c'], ['a', 'b', 'c'], ['a', 'c'], ['a', 'c']],
    ['a reorder keeps the choice', ['a', 'b', 'c'], ['b'], ['c', 'b', 'a'], ['b']],
    ['a take removed and added again is checked', ['a', 'b'], ['a'], ['a', 'b', 'c'], ['a', 'c']],
  ])('%s', (_, previous, included, current, expected) => {
    expect([...followIncluded(previous, new Set(included), current)]).toEqual(expected);
  });

  it('lists the checked takes in comparison order', () => {
    expect(includedInOrder(['c', 'a', 'b'], new Set(['b', 'c']))).toEqual(['c', 'b']);
  });
});

describe('rows and addable takes', () => {
  it('skips ids without a take and takes in the Trash, in the given order', () => {
    expect(comparisonRows(['c', 'gone', 'x', 'a'], [...takes, trashed]).map((take) => take.id)).toEqual(['c', 'a']);
  });

  it('offers the takes outside the comparison and the Trash, in library order', () => {
    const v = aView({ recordings: [...takes, trashed], comparison: ['b', 'd'] });
    expect(addableTakes(v).map((take) => take.id)).toEqual(['a', 'c']);
  });
});

describe('playing and the play list', () => {
  it.each([
    ['a compared take plays', playingView('b'), true, 1],
    ['paused still counts', playingView('b', {}, true), true, 1],
    ['nothing active', playingView(null), false, -1],
    ['the clip is another take', aView({ ...playingView('b'), snapshot: aRecorder({ phase: 'playback_once', clip: aClip({ id: 'c' }) }) }), false, 1],
    ['idle recorder', aView({ ...playingView('b'), snapshot: aRecorder({ clip: aClip({ id: 'b' }) }) }), false, 1],
    ['a sequence steps through its queue', playingView('c', { sequence: true, queue: ['a', 'c'] }), true, 1],
    ['the active take outside the queue', playingView('b', { sequence: true, queue: ['a', 'c'] }), true, -1],
  ])('%s', (_, v, playing, index) => {
    expect(comparisonPlaying(v)).toBe(playing);
    expect(playIndex(v)).toBe(index);
  });

  it.each([
    ['idle: checked of rows', playingView(null), '2 / 3 <selected>'],
    ['one take', playingView('b'), '<playing> 2 / 3'],
    ['a sequence', playingView('c', { sequence: true, queue: ['a', 'c'] }), '<compareSequenceStatus> 2 / 2'],
    ['paused in a sequence', playingView('a', { sequence: true, queue: ['a', 'c'] }, true), '<paused> 1 / 2'],
  ])('status: %s', (_, v, expected) => {
    expect(transportStatus(v, 2, 3, t)).toBe(expected);
  });
});

describe('comparisonLocked', () => {
  it.each([
    ['idle', aView(), false, false, false],
    ['busy', aView(), true, false, true],
    ['dragging', aView(), false, true, true],
    ['a shadowing run', aView({ reference: aReference() }), false, false, true],
    ['recording', aView({ snapshot: aRecorder({ phase: 'recording' }) }), false, false, true],
    ['playing', aView({ snapshot: aRecorder({ phase: 'playback_once' }) }), false, false, false],
  ])('%s', (_, v, busy, dragging, expected) => {
    expect(comparisonLocked(v, busy, dragging)).toBe(expected);
  });
});

describe('movedOrder', () => {
  it.each([
    ['up from the middle', 'b', -1, ['b', 'a', 'c']],
    ['down from the middle', 'b', 1, ['a', 'c', 'b']],
    ['up from the top', 'a', -1, null],
    ['down from the bottom', 'c', 1, null],
    ['a take not compared', 'z', 1, null],
  ] as const)('%s', (_, id, step, expected) => {
    expect(movedOrder(['a', 'b', 'c'], id, step)).toEqual(expected);
  });
});

describe('dragOrder', () => {
  // Rows of 40 px from y = 100: centres a 120, b 160, c 200, d 240.
  const rows: RowBox[] = ['a', 'b', 'c', 'd'].map((id, index) => ({ id, top: 100 + index * 40, bottom: 140 + index * 40 }));
  const order = ['a', 'b', 'c', 'd'];

  it.each([
    ['above the first row goes first', 'c', 90, ['c', 'a', 'b', 'd']],
    ['just above a centre goes before it', 'a', 195, ['b', 'a', 'c', 'd']],
    ['just below a centre goes after it', 'a', 205, ['b', 'c', 'a', 'd']],
    ['below the last row goes last', 'a', 400, ['b', 'c', 'd', 'a']],
    ['its own centre is not a target', 'b', 160, ['a', 'b', 'c', 'd']],
    ['a tie between b and c goes to b, after it', 'd', 180, ['a', 'b', 'd', 'c']],
    ['a tie between b and d for c goes to b', 'c', 200, ['a', 'b', 'c', 'd']],
  ])('%s', (_, dragged, y, expected) => {
    expect(dragOrder(order, dragged, rows, y)).toEqual(expected);
  });

  it('keeps the order when no other row is shown', () => {
    expect(dragOrder(['a', 'b'], 'a', [rows[0]], 300)).toEqual(['a', 'b']);
  });
});

describe('pointer rules', () => {
  it.each([
    ['no move', 0, 0, false],
    ['5 px exactly', 5, 0, false],
    ['past 5 px', 0, 6, true],
    ['diagonal past 5 px', 4, 4, true],
  ])('threshold: %s', (_, dx, dy, expected) => {
    expect(pastThreshold(10, 10, 10 + dx, 10 + dy)).toBe(expected);
  });

  it.each([
    ['near the top edge', 130, -10],
    ['just outside the top zone', 136, 0],
    ['the middle', 300, 0],
    ['near the bottom edge', 470, 10],
    ['just outside the bottom zone', 464, 0],
  ])('edge scroll: %s', (_, y, expected) => {
    expect(edgeScroll(y, 100, 500)).toBe(expected);
  });

  it.each([
    [0, 1000, 0],
    [500, 1000, 50],
    [1500, 1000, 100],
    [10, 0, 100],
  ])('playhead of %i ms in %i ms: %i %%', (position, duration, expected) => {
    expect(playheadPercent(position, duration)).toBe(expected);
  });
});

describe('isComparisonSpace', () => {
  const element = (tagName: string) => ({ tagName, id: '', closest: (selector: string) => (selector === 'dialog' ? {} : null) });

  it.each([
    ['Space on the dialog', ' ', false, element('DIALOG'), true],
    ['Space on a row', ' ', false, element('LI'), true],
    ['Space on a button', ' ', false, element('BUTTON'), false],
    ['Space in a field', ' ', false, element('INPUT'), false],
    ['Space in a select', ' ', false, element('SELECT'), false],
    ['Space in a text area', ' ', false, element('TEXTAREA'), false],
    ['a repeated Space', ' ', true, element('DIALOG'), false],
    ['another key', 'Enter', false, element('DIALOG'), false],
  ])('%s', (_, key, repeat, target, expected) => {
    expect(isComparisonSpace(key, repeat, target)).toBe(expected);
  });
});
