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
  // A plain press, a key of an input method's composition, or a held key's auto-repeat.
  type How = 'press' | 'composing' | 'held';
  it.each<[string, string, How, TagKeyState, string, boolean]>([
    ['Enter adds', 'Enter', 'press', state({ text: 'x' }), 'add', true],
    ['a comma adds', ',', 'press', state({ text: 'x' }), 'add', true],
    ['Enter while composing belongs to the input method', 'Enter', 'composing', state({ text: 'x' }), 'none', false],
    ['Backspace in an empty input arms the last tag', 'Backspace', 'press', state(), 'arm', true],
    ['Backspace again removes it', 'Backspace', 'press', state({ armed: 'b' }), 'remove', true],
    ['Backspace while composing', 'Backspace', 'composing', state(), 'none', false],
    ['Backspace with text deletes text', 'Backspace', 'press', state({ text: 'x' }), 'none', false],
    ['Backspace with no tags', 'Backspace', 'press', state({ tags: [] }), 'none', false],
    ['Backspace while another tag is armed arms the last', 'Backspace', 'press', state({ armed: 'a' }), 'arm', true],
    ['a held Backspace that emptied the input arms nothing', 'Backspace', 'held', state(), 'none', true],
    ['a held Backspace removes no armed tag', 'Backspace', 'held', state({ armed: 'b' }), 'none', true],
    ['a held Backspace deletes text', 'Backspace', 'held', state({ text: 'x' }), 'none', false],
    ['a held Enter adds', 'Enter', 'held', state({ text: 'x' }), 'add', true],
    ['a character disarms', 'x', 'press', state({ armed: 'b' }), 'disarm', false],
    ['a non-Latin character disarms', '한', 'press', state({ armed: 'b' }), 'disarm', false],
    ['Delete disarms', 'Delete', 'press', state({ armed: 'b' }), 'disarm', false],
    ['a character without an armed tag', 'x', 'press', state(), 'none', false],
    ['Escape disarms', 'Escape', 'press', state({ armed: 'b' }), 'disarm', false],
    ['Escape without an armed tag leaves', 'Escape', 'press', state({ text: 'typed' }), 'leave', false],
    ['Shift changes nothing', 'Shift', 'press', state({ armed: 'b' }), 'none', false],
    ['an arrow changes nothing', 'ArrowLeft', 'press', state({ armed: 'b' }), 'none', false],
  ])('%s', (_, key, how, given, effect, preventDefault) => {
    const press = { key, composing: how === 'composing', repeat: how === 'held' };
    expect(tagKeyOutcome(press, given)).toEqual({ effect, preventDefault });
  });
});
