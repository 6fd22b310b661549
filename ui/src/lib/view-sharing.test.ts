import { describe, expect, it } from 'vitest';
import { deepFreeze, keepUnchanged, sameRecorderState, sameValue } from './view-sharing';

describe('sameValue', () => {
  const shared = { id: 'a' };
  it.each<[string, unknown, unknown, boolean]>([
    ['equal numbers', 1, 1, true],
    ['numbers', 1, 2, false],
    ['null and an object', null, {}, false],
    ['shared object', shared, shared, true],
    ['equal objects', { a: [1, { b: 'x' }] }, { a: [1, { b: 'x' }] }, true],
    ['member order', { a: 1, b: 2 }, { b: 2, a: 1 }, true],
    ['a member more', { a: 1 }, { a: 1, b: undefined }, false],
    ['other member', { a: 1 }, { b: 1 }, false],
    ['array and object', [], {}, false],
    ['arrays of another length', [1], [1, 1], false],
    ['nested difference', { a: [1, { b: 'x' }] }, { a: [1, { b: 'y' }] }, false],
  ])('%s', (_, a, b, same) => expect(sameValue(a, b)).toBe(same));
});

describe('sameRecorderState', () => {
  it.each<[string, unknown, unknown, boolean]>([
    ['only the sequence differs', { phase: 'idle', snapshot_sequence: 1 }, { phase: 'idle', snapshot_sequence: 2 }, true],
    ['the phase differs', { phase: 'idle', snapshot_sequence: 1 }, { phase: 'recording', snapshot_sequence: 1 }, false],
    ['one has no sequence', { phase: 'idle' }, { phase: 'idle', snapshot_sequence: 3 }, true],
    ['null', null, { phase: 'idle' }, false],
  ])('%s', (_, a, b, same) => expect(sameRecorderState(a, b)).toBe(same));
});

describe('keepUnchanged', () => {
  const previous = deepFreeze({ list: [{ id: 'a' }], title: 'x', state: { phase: 'idle', snapshot_sequence: 1 } });

  it('answers the previous view when every member is equal', () => {
    const next = { list: [{ id: 'a' }], title: 'x', state: { phase: 'idle', snapshot_sequence: 1 } };
    expect(keepUnchanged(previous, next)).toBe(previous);
  });

  it('takes only the changed members, and freezes the new view', () => {
    const next = { list: [{ id: 'a' }], title: 'y', state: { phase: 'idle', snapshot_sequence: 1 } };
    const merged = keepUnchanged(previous, next);
    expect(merged).toEqual(next);
    expect(merged.list).toBe(previous.list);
    expect(merged.state).toBe(previous.state);
    expect(merged.title).toBe('y');
    expect(Object.isFrozen(merged)).toBe(true);
  });

  it('compares a member by its own rule', () => {
    const next = { ...previous, state: { phase: 'idle', snapshot_sequence: 9 } };
    expect(keepUnchanged(previous, next)).not.toBe(previous);
    expect(keepUnchanged(previous, next, { state: sameRecorderState })).toBe(previous);
  });

  it.each([
    ['a member less', { list: previous.list, title: 'x' }],
    ['a member more', { ...previous, extra: 1 }],
  ])('answers a new view with %s', (_, next) => {
    expect(keepUnchanged<object>(previous, next)).toEqual(next);
  });
});

describe('deepFreeze', () => {
  it('freezes every nested object and array', () => {
    const value = deepFreeze({ a: [{ b: 1 }], c: { d: [] } });
    expect(Object.isFrozen(value.a[0])).toBe(true);
    expect(Object.isFrozen(value.c.d)).toBe(true);
    expect(() => {
      'use strict';
      (value.a as unknown as number[]).push(1);
    }).toThrow(TypeError);
  });
});
