import { describe, expect, it } from 'vitest';
import { MAX_TAGS, parseTags, tagAddition, tagKeyOutcome, type TagKeyState } from './tag-entry';

describe('parseTags', () => {
  it.each([
    ['a, #b、c，a', ['a', 'b', 'c']],
    ['  one  ', ['one']],
    ['##double', ['#double']],
    [',,， 、 #', []],
    ['two words, x', ['two words', 'x']],
    ['', []],
  ])('"%s"', (text, tags) => {
    expect(parseTags(text)).toEqual(tags);
  });
});

describe('tagAddition', () => {
  const eleven = Array.from({ length: MAX_TAGS - 1 }, (_, index) => `t${index}`);
  it.each([
    ['three separators on a take that has c', ['c'], 'a, #b、c，a', { kind: 'add', tags: ['a', 'b'] }],
    ['only tags it has', ['a', 'b'], 'b, #a', { kind: 'nothing' }],
    ['an empty text', ['a'], '  ', { kind: 'nothing' }],
    ['up to twelve', eleven, 'x', { kind: 'add', tags: ['x'] }],
    ['more than twelve', eleven, 'x, y', { kind: 'tooMany' }],
    ['more than twelve counts only new tags', eleven, 't0, x', { kind: 'add', tags: ['x'] }],
  ])('%s', (_, existing, text, expected) => {
    expect(tagAddition(existing, text)).toEqual(expected);
  });
});

describe('tagKeyOutcome', () => {
  const state = (changes: Partial<TagKeyState> = {}): TagKeyState => ({ text: '', tags: ['a', 'b'], armed: null, ...changes });
  it.each<[string, string, boolean, TagKeyState, string, boolean]>([
    ['Enter adds', 'Enter', false, state({ text: 'x' }), 'add', true],
    ['a comma adds', ',', false, state({ text: 'x' }), 'add', true],
    ['Enter while composing belongs to the input method', 'Enter', true, state({ text: 'x' }), 'none', false],
    ['Backspace in an empty input arms the last tag', 'Backspace', false, state(), 'arm', true],
    ['Backspace again removes it', 'Backspace', false, state({ armed: 'b' }), 'remove', true],
    ['Backspace while composing', 'Backspace', true, state(), 'none', false],
    ['Backspace with text deletes text', 'Backspace', false, state({ text: 'x' }), 'none', false],
    ['Backspace with no tags', 'Backspace', false, state({ tags: [] }), 'none', false],
    ['Backspace while another tag is armed arms the last', 'Backspace', false, state({ armed: 'a' }), 'arm', true],
    ['a character disarms', 'x', false, state({ armed: 'b' }), 'disarm', false],
    ['a non-Latin character disarms', '한', false, state({ armed: 'b' }), 'disarm', false],
    ['Delete disarms', 'Delete', false, state({ armed: 'b' }), 'disarm', false],
    ['a character without an armed tag', 'x', false, state(), 'none', false],
    ['Escape disarms', 'Escape', false, state({ armed: 'b' }), 'disarm', false],
    ['Escape without an armed tag leaves', 'Escape', false, state({ text: 'typed' }), 'leave', false],
    ['Shift changes nothing', 'Shift', false, state({ armed: 'b' }), 'none', false],
    ['an arrow changes nothing', 'ArrowLeft', false, state({ armed: 'b' }), 'none', false],
  ])('%s', (_, key, composing, given, effect, preventDefault) => {
    expect(tagKeyOutcome(key, composing, given)).toEqual({ effect, preventDefault });
  });
});
