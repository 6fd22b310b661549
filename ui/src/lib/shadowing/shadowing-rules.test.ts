import { describe, expect, it } from 'vitest';
import { aClip, aRecorder, aReference, aTake, aView } from '$lib/testing/views';
import type { ReferenceResult } from '$lib/view-model';
import {
  candidates,
  durationOf,
  followChoice,
  importedTakeId,
  isShadowingSpace,
  lastResultTake,
  lastRunTake,
  mainButtonLook,
  mainRequest,
  pickerList,
  positionOf,
  resultFor,
  resultTitleKey,
  roundsDone,
  sourceTake,
  stageIcon,
  stageLabelKey,
} from './shadowing-rules';

const source = aTake({ id: 'src', title: 'Greeting', duration_ms: 3000 });
const mine = aTake({ id: 'mine', title: 'Mine', duration_ms: 2900 });
const empty = aTake({ id: 'empty', title: 'Silent', duration_ms: 0 });
const trashed = aTake({ id: 'trash', title: 'Old greeting', deleted_at: 1 });
const recordings = [mine, source, empty, trashed];
const list = candidates(aView({ recordings }));

function result(changes: Partial<ReferenceResult> = {}): ReferenceResult {
  return { take_id: 'src', takes: ['mine'], rounds: 1, status: 'completed', ...changes };
}

describe('candidates and the source', () => {
  it('leaves out empty takes and takes in the Trash', () => {
    expect(list.map((take) => take.id)).toEqual(['mine', 'src']);
  });

  it.each([
    ['the chosen take without a run', aView({ recordings }), 'src', 'src'],
    ['the run\'s take over the chosen one', aView({ recordings, reference: aReference({ take_id: 'mine' }) }), 'src', 'mine'],
    ['nothing for an empty take', aView({ recordings }), 'empty', null],
    ['nothing for a take in the Trash', aView({ recordings }), 'trash', null],
    ['nothing chosen', aView({ recordings }), '', null],
  ])('%s', (_, v, chosen, expected) => {
    expect(sourceTake(v, chosen, list)?.id ?? null).toBe(expected);
  });
});

describe('followChoice', () => {
  it.each([
    ['takes over the library selection', '', mine, false, 'mine'],
    ['keeps a choice over the selection', 'src', mine, false, 'src'],
    ['never takes over an empty take', '', empty, false, ''],
    ['never takes over a take in the Trash', '', trashed, false, ''],
    ['drops a choice that went to the Trash', 'trash', null, false, ''],
    ['keeps any choice while a run exists', 'trash', null, true, 'trash'],
    ['drops a gone choice, then takes the selection', 'gone', mine, false, ''],
  ])('%s', (_, chosen, selected, running, expected) => {
    expect(followChoice(chosen, selected, list, running)).toBe(expected);
  });
});

describe('clock values', () => {
  const clip = aClip({ id: 'src', duration_ms: 3000 });
  it.each([
    ['recording counts against the reference', aView({ reference: aReference({ stage: 'recording', duration_ms: 2500 }), snapshot: aRecorder({ phase: 'recording', elapsed_ms: 4000, clip }) }), 2500, 2500],
    ['a single playback stops at the end', aView({ reference: aReference({ stage: 'reference' }), snapshot: aRecorder({ phase: 'playback_once', elapsed_ms: 5000, clip }) }), 3000, 3000],
    ['a loop wraps around', aView({ reference: aReference({ stage: 'playback' }), snapshot: aRecorder({ phase: 'loop_playback', elapsed_ms: 7500, clip }) }), 3000, 1500],
    ['a loop over an empty clip', aView({ snapshot: aRecorder({ phase: 'loop_playback', elapsed_ms: 7, clip: aClip({ id: 'x', duration_ms: 0 }) }) }), 0, 0],
    ['no clip: the source\'s length', aView({ snapshot: aRecorder({ elapsed_ms: 0, clip: null }) }), 3000, 0],
  ])('%s', (_, v, duration, position) => {
    expect(durationOf(v, source)).toBe(duration);
    expect(positionOf(v, durationOf(v, source))).toBe(position);
  });

  it.each([
    ['no run', null, 0],
    ['first round, listening', aReference({ stage: 'reference', round: 1 }), 0],
    ['first round, playing back', aReference({ stage: 'playback', round: 1 }), 1],
    ['third round, getting ready', aReference({ stage: 'ready', round: 3 }), 2],
    ['a round 0 never counts below 0', aReference({ stage: 'ready', round: 0 }), 0],
  ])('rounds done: %s', (_, reference, expected) => {
    expect(roundsDone(aView({ reference }))).toBe(expected);
  });
});

describe('results', () => {
  it.each([
    ['for the chosen reference', result(), 'src', 'src'],
    ['not for another reference', result(), 'mine', null],
    ['not without a choice', result(), '', null],
  ])('shows a result %s', (_, shown, chosen, expected) => {
    expect(resultFor(aView({ reference_result: shown }), chosen)?.take_id ?? null).toBe(expected);
  });

  it.each([
    ['the last playable take', result({ takes: ['src', 'mine'] }), 'mine'],
    ['skips takes gone since', result({ takes: ['mine', 'trash', 'gone'] }), 'mine'],
    ['none left', result({ takes: ['gone'] }), null],
    ['no result', null, null],
  ])('last result take: %s', (_, shown, expected) => {
    expect(lastResultTake(shown, list)?.id ?? null).toBe(expected);
  });

  it.each([
    ['completed', 'refCompleted'],
    ['interrupted', 'refInterrupted'],
    ['stopped', 'refStopped'],
  ] as const)('the title of a %s run', (status, key) => {
    expect(resultTitleKey(result({ status }))).toBe(key);
  });

  it('the last run take is the last of the run\'s takes, when playable', () => {
    expect(lastRunTake(aView({ reference: aReference({ takes: ['src', 'mine'] }) }), list)?.id).toBe('mine');
    expect(lastRunTake(aView({ reference: aReference({ takes: [] }) }), list)).toBeNull();
  });
});

describe('stages', () => {
  const playing = aRecorder({ phase: 'playback_once' });
  const paused = aRecorder({ phase: 'playback_once', paused: true });
  it.each([
    ['no run', null, playing, 'refReadyHint', 'headphones', { kind: 'start' }, 'play', 'refStart'],
    ['listening', aReference({ stage: 'reference' }), playing, 'refListen', 'headphones', { kind: 'control', action: 'pause' }, 'pause', 'pause'],
    ['listening, paused', aReference({ stage: 'reference' }), paused, 'refListen', 'headphones', { kind: 'control', action: 'pause' }, 'play', 'playbackResume'],
    ['ready', aReference({ stage: 'ready' }), aRecorder(), 'refReady', 'headphones', { kind: 'control', action: 'ready' }, 'mic', 'refSpeakNow'],
    ['recording', aReference({ stage: 'recording' }), aRecorder({ phase: 'recording' }), 'refRecord', 'mic', { kind: 'control', action: 'finish' }, 'check', 'finish'],
    ['own playback', aReference({ stage: 'playback', voice: 'own' }), playing, 'refPlayback', 'wave', { kind: 'control', action: 'pause' }, 'pause', 'pause'],
    ['reference voice in playback', aReference({ stage: 'playback', voice: 'reference' }), playing, 'refListen', 'headphones', { kind: 'control', action: 'pause' }, 'pause', 'pause'],
  ])('%s', (_, reference, snapshot, label, icon, request, buttonIcon, buttonLabel) => {
    const v = aView({ reference, snapshot });
    expect(stageLabelKey(v)).toBe(label);
    expect(stageIcon(v)).toBe(icon);
    expect(mainRequest(v)).toEqual(request);
    expect(mainButtonLook(v)).toEqual({ icon: buttonIcon, labelKey: buttonLabel });
  });
});

describe('picker', () => {
  it.each([
    ['everything for no search', '', ['mine', 'src']],
    ['titles holding the text, ignoring case', 'GREE', ['src']],
    ['nothing found', 'zzz', []],
  ])('%s', (_, search, expected) => {
    expect(pickerList(list, search).map((take) => take.id)).toEqual(expected);
  });

  it.each([
    ['the newest new take', new Set(['mine', 'src']), [aTake({ id: 'new2' }), aTake({ id: 'new1' }), mine], 'new2'],
    ['no new take', new Set(['mine']), [mine], null],
    ['no reply', new Set(['mine']), undefined, null],
  ])('imported take: %s', (_, before, replied, expected) => {
    expect(importedTakeId(before, replied)).toBe(expected);
  });
});

describe('isShadowingSpace', () => {
  const element = (tagName: string, inDialog = false) => ({ tagName, id: '', closest: (s: string) => (s === 'dialog' && inDialog ? {} : null) });
  it.each([
    ['on the page', ' ', false, element('BODY'), false, false, true],
    ['a repeat', ' ', true, element('BODY'), false, false, false],
    ['while busy', ' ', false, element('BODY'), true, false, false],
    ['with the picker open', ' ', false, element('BODY'), false, true, false],
    ['on a button', ' ', false, element('BUTTON'), false, false, false],
    ['in a field', ' ', false, element('INPUT'), false, false, false],
    ['in a text area', ' ', false, element('TEXTAREA'), false, false, false],
    ['inside a dialog', ' ', false, element('DIV', true), false, false, false],
    ['another key', 'Enter', false, element('BODY'), false, false, false],
  ])('%s', (_, key, repeat, target, busy, pickerOpen, expected) => {
    expect(isShadowingSpace(key, repeat, target, busy, pickerOpen)).toBe(expected);
  });
});
