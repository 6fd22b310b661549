import { describe, expect, it } from 'vitest';
import {
  NO_CLAIM,
  afterFocusStep,
  focusPlace,
  keyboardPressAfter,
  stepOfUserEvent,
  type FocusPlace,
  type FocusStep,
  type UserEvent,
} from './focus-return';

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

describe('the focus back after a press', () => {
  // What the page sees, in order: the user's events (with whether the focus is
  // on the control as each begins) and what happens to the control and the focus.
  type Seen =
    | { event: UserEvent; onControl?: boolean }
    | { step: FocusStep };
  const key = (type: 'keydown' | 'keyup', name: string, repeat = false): Seen => ({ event: { type, key: name, repeat }, onControl: true });
  const keyClick: Seen = { event: { type: 'click', detail: 0 }, onControl: true };
  const pointer: Seen[] = [{ event: { type: 'pointerdown' } }, { event: { type: 'click', detail: 1 }, onControl: true }];
  const enterPress: Seen[] = [key('keydown', 'Enter'), keyClick];
  const spacePress: Seen[] = [key('keydown', ' '), key('keyup', ' '), keyClick];
  const settled: Seen = { step: { kind: 'settled' } };
  const disabled: Seen = { step: { kind: 'disabled' } };
  const usable = (place: FocusPlace = 'nothing'): Seen => ({ step: { kind: 'usable', place } });
  const focusin = (place: FocusPlace): Seen => ({ step: { kind: 'focusin', place } });

  /** Each time the control takes the focus back, by the index of what was seen. */
  function refocuses(seen: readonly Seen[]): number[] {
    let state = NO_CLAIM;
    const at: number[] = [];
    seen.forEach((each, index) => {
      const step = 'step' in each ? each.step : stepOfUserEvent(each.event, each.onControl ?? false);
      if (!step) return;
      const outcome = afterFocusStep(state, step);
      state = outcome.state;
      if (outcome.refocus) at.push(index);
    });
    return at;
  }

  it.each<[string, Seen[], number[]]>([
    ['Enter on the control, which its request disables', [...enterPress, disabled, settled, usable()], [4]],
    ['Space on the control', [...spacePress, disabled, settled, usable()], [5]],
    ['the pointer on the control', [...pointer, disabled, settled, usable()], []],
    ['a click without a pointer while the focus is elsewhere', [{ event: { type: 'click', detail: 0 } }, disabled, usable()], []],
    // The record button held with a key acts on the key's release.
    [
      'a key held on the control, its auto-repeats, then let go',
      [key('keydown', ' '), key('keydown', ' ', true), key('keydown', ' ', true), key('keyup', ' '), disabled, settled, usable()],
      [6],
    ],
    ['usable with the focus still on the control', [...enterPress, disabled, settled, usable('control')], []],
    ['usable with the focus elsewhere', [...enterPress, disabled, settled, usable('elsewhere')], []],
    ['the focus fell to the dialog meanwhile', [...enterPress, disabled, focusin('nothing'), settled, usable()], [5]],
    ['the user went on to a field meanwhile', [...enterPress, disabled, focusin('elsewhere'), usable()], []],
    // Space in the dialog while Stop is disabled plays, and Stop becomes usable then.
    ['a key pressed while the control is disabled', [...enterPress, disabled, settled, key('keydown', ' '), usable()], []],
    ['a pointer pressed while the control is disabled', [...enterPress, disabled, settled, { event: { type: 'pointerdown' } }, usable()], []],
    ['only once: a later disabling by the page', [...enterPress, disabled, settled, usable(), disabled, usable()], [4]],
    ['a disabling after the press settled', [...enterPress, settled, disabled, usable()], []],
    ['take after take from the keyboard', [...enterPress, disabled, settled, usable(), ...enterPress, disabled, settled, usable()], [4, 9]],
    // A choice in a list puts the focus on the drop-down, which its block then rebuilds.
    [
      'a list choice from the keyboard that focuses the control',
      [{ event: { type: 'click', detail: 0 } }, focusin('control'), disabled, usable(), settled],
      [3],
    ],
    ['a list choice with the pointer', [{ event: { type: 'pointerdown' } }, { event: { type: 'click', detail: 1 } }, focusin('control'), disabled, usable()], []],
    ['the focus moved onto the control after a press settled', [{ event: { type: 'click', detail: 0 } }, settled, focusin('control'), disabled, usable()], []],
  ])('%s', (_, seen, expected) => {
    expect(refocuses(seen)).toEqual(expected);
  });
});

describe('a press from the keyboard, as an area sees it', () => {
  // Each event, and whether its target is inside the area.
  type Seen = [UserEvent, boolean];
  const keydown = (key: string, repeat = false): Seen => [{ type: 'keydown', key, repeat }, true];
  const keyClick = (inArea = true): Seen => [{ type: 'click', detail: 0 }, inArea];
  const pointerClick: Seen[] = [[{ type: 'pointerdown' }, true], [{ type: 'click', detail: 1 }, true]];

  const after = (seen: readonly Seen[]) => seen.reduce((pressed, [event, inArea]) => keyboardPressAfter(pressed, event, inArea), false);

  it.each<[string, Seen[], boolean]>([
    ['Enter on a control of the area', [keydown('Enter'), keyClick()], true],
    ['Space on a control of the area', [keydown(' '), [{ type: 'keyup', key: ' ' }, true], keyClick()], true],
    ['Enter in a field, which clicks the form’s button', [keydown('Enter'), keyClick()], true],
    ['held: its auto-repeats change nothing', [keydown('Enter'), keyClick(), keydown('Enter', true)], true],
    ['a click with the pointer', pointerClick, false],
    ['a key press outside the area', [keydown('Enter'), keyClick(false)], false],
    ['then another key', [keydown('Enter'), keyClick(), keydown('Tab')], false],
    ['then the pointer, anywhere', [keydown('Enter'), keyClick(), [{ type: 'pointerdown' }, false]], false],
    ['a pointer click after a key press', [keydown('Enter'), keyClick(), ...pointerClick], false],
    ['a key press after a pointer click', [...pointerClick, keydown('Enter'), keyClick()], true],
  ])('%s: %s', (_, seen, pressed) => {
    expect(after(seen)).toBe(pressed);
  });
});
