import { describe, expect, it } from 'vitest';
import { afterFocusStep, focusPlace, type FocusStep } from './focus-return';

describe('focusPlace', () => {
  const body = { name: 'body' };
  const dialog = { name: 'dialog' };
  const inside = { name: 'icon inside the control' };
  const field = { name: 'a field' };
  const control = (around: unknown) => ({
    contains: (other: unknown) => other === inside,
    closest: (selector: string) => (selector === 'dialog' ? around : null),
  });

  it.each([
    ['the body', body, null, 'nothing'],
    ['no element', null, null, 'nothing'],
    ['the control (or inside it)', inside, null, 'control'],
    ['the dialog around the control', dialog, dialog, 'nothing'],
    ['a dialog that is not around the control', dialog, null, 'elsewhere'],
    ['another element', field, dialog, 'elsewhere'],
  ])('%s', (_, active, around, expected) => {
    expect(focusPlace(active, control(around), body)).toBe(expected);
  });
});

describe('afterFocusStep', () => {
  const focused: FocusStep = { kind: 'focusin', place: 'control' };
  const disabled: FocusStep = { kind: 'left', usable: false };
  const usableWith = (place: 'control' | 'nothing' | 'elsewhere'): FocusStep => ({ kind: 'usable', place });

  /** Whether the control takes the focus back on the last of `steps`, starting without the focus. */
  function refocusesAtEnd(steps: readonly FocusStep[]): boolean {
    let claims = false;
    let refocus = false;
    for (const step of steps) ({ claims, refocus } = afterFocusStep(claims, step));
    return refocus;
  }

  it.each<[string, FocusStep[], boolean]>([
    ['disabled while focused, usable with the focus on the body', [focused, disabled, usableWith('nothing')], true],
    [
      'disabled while focused, the focus moved to the dialog around it',
      [focused, disabled, { kind: 'focusin', place: 'nothing' }, usableWith('nothing')],
      true,
    ],
    ['disabled while focused, the engine kept the focus on it', [focused, usableWith('control')], false],
    [
      'disabled while focused, the user went on to a field meanwhile',
      [focused, disabled, { kind: 'focusin', place: 'elsewhere' }, usableWith('nothing')],
      false,
    ],
    ['the focus elsewhere when the control is usable', [focused, disabled, usableWith('elsewhere')], false],
    ['never focused', [usableWith('nothing')], false],
    ['let go while usable (a click on the page), then disabled', [focused, { kind: 'left', usable: true }, usableWith('nothing')], false],
    [
      'the window lost and got back the focus, then disabled',
      [focused, { kind: 'left', usable: true }, focused, disabled, usableWith('nothing')],
      true,
    ],
    [
      'disabled and usable twice in a row: take after take',
      [focused, disabled, usableWith('nothing'), focused, disabled, usableWith('nothing')],
      true,
    ],
    [
      'a later disable after the focus went elsewhere and fell',
      [focused, disabled, usableWith('elsewhere'), { kind: 'focusin', place: 'nothing' }, usableWith('nothing')],
      false,
    ],
  ])('%s', (_, steps, refocus) => {
    expect(refocusesAtEnd(steps)).toBe(refocus);
  });
});
