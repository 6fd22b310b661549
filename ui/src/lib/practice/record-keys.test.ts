import { describe, expect, it } from 'vitest';
import { HeldKeys } from '$lib/held-keys';
import { classifyKeyTarget, isRecordKey, padClickAction, recordKeyEffect, type KeyTarget, type RecordKeyEffect } from './record-keys';
import type { Mode } from './practice-view';

const pad: KeyTarget = { kind: 'pad', inDialog: false };
const button: KeyTarget = { kind: 'button', inDialog: false };
const field: KeyTarget = { kind: 'field', inDialog: false };
const page: KeyTarget = { kind: 'other', inDialog: false };
const inDialog: KeyTarget = { kind: 'other', inDialog: true };
const hold = { mode: 'hold_loop' as Mode, referenceRun: false };

describe('isRecordKey', () => {
  it.each([
    ['Space on the page', 'Space', page, true],
    ['Space on the pad', 'Space', pad, true],
    ['Enter on the pad', 'Enter', pad, true],
    ['Enter on the page', 'Enter', page, false],
    ['Enter on another button', 'Enter', button, false],
    ['Space on another button', 'Space', button, false],
    ['Space in a text field', 'Space', field, false],
    ['Enter in a text field', 'Enter', field, false],
    ['Space inside a dialog', 'Space', inDialog, false],
    ['Enter on a pad inside a dialog', 'Enter', { kind: 'pad', inDialog: true } as KeyTarget, false],
    ['another key', 'KeyA', page, false],
  ])('%s', (_, code, target, expected) => {
    expect(isRecordKey(code, false, target, hold)).toBe(expected);
    expect(isRecordKey(code, false, target, { ...hold, mode: 'continuous' })).toBe(expected);
  });

  it('never records on an auto-repeated key', () => {
    expect(isRecordKey('Space', true, page, hold)).toBe(false);
    expect(isRecordKey('Enter', true, pad, hold)).toBe(false);
  });

  // Keys as they reach the page: a press (with the engine's repeat flag and its target), a release, the window's blur.
  type Step = { down: string; repeat: boolean; target: KeyTarget } | { up: string } | 'blur';
  const down = (code: string, target = page): Step => ({ down: code, repeat: false, target });
  const held = (code: string, target = page): Step => ({ down: code, repeat: true, target });

  /** What the last press of `steps` does, with auto-repeats told as the page saw the keys. */
  function lastPressEffect(steps: readonly Step[], context = hold): RecordKeyEffect {
    const keys = new HeldKeys();
    let effect: RecordKeyEffect = 'pass';
    for (const step of steps) {
      if (step === 'blur') keys.focusLost();
      else if ('up' in step) keys.released({ code: step.up, key: '', repeat: false });
      else {
        const stroke = { code: step.down, key: '', repeat: step.repeat };
        keys.pressed(stroke);
        effect = recordKeyEffect(step.down, keys.isAutoRepeat(stroke), step.target, context);
      }
    }
    return effect;
  }

  it.each<[string, Step[], boolean]>([
    ['Space pressed', [down('Space')], true],
    ['Space held: its auto-repeat presses no second time', [down('Space'), held('Space'), held('Space')], false],
    ['Enter held on the pad: its auto-repeat presses no second time', [down('Enter', pad), held('Enter', pad)], false],
    ['Space let go in another window, pressed on coming back (the engine calls it a repeat)', [down('Space'), held('Space'), 'blur', held('Space')], true],
    ['Space pressed again after its release, called a repeat', [down('Space'), { up: 'Space' }, held('Space')], true],
    ['Space pressed after the window got the focus, the engine never having seen it let go', [held('Space')], true],
    ['Space held since before a dialog opened', [down('Space'), held('Space', inDialog)], false],
    ['Space held since a button took it', [down('Space', button), held('Space')], false],
  ])('%s', (_, steps, records) => {
    expect(lastPressEffect(steps) === 'record').toBe(records);
  });

  // Enter on a focused button clicks it on every press, repeats included: a
  // repeat on the pad that is let through toggles the recorder in Continuous.
  it.each<[string, Step[], RecordKeyEffect]>([
    ['Enter held on the pad', [down('Enter', pad), held('Enter', pad), held('Enter', pad)], 'swallow'],
    ['Space held on the pad', [down('Space', pad), held('Space', pad)], 'swallow'],
    ['Enter pressed anew on the pad after it was let go in another window', [down('Enter', pad), 'blur', held('Enter', pad)], 'record'],
    ['Space held on the page (no button to click)', [down('Space'), held('Space')], 'pass'],
    ['Enter held on another button, which keeps its own meaning', [down('Enter', button), held('Enter', button)], 'pass'],
    ['Enter held in a text field', [down('Enter', field), held('Enter', field)], 'pass'],
  ])('%s: its last press is "%s"', (_, steps, effect) => {
    expect(lastPressEffect(steps)).toBe(effect);
    expect(lastPressEffect(steps, { ...hold, mode: 'continuous' })).toBe(effect);
  });

  it('an auto-repeat on the pad never clicks it, also where the pad records nothing', () => {
    const enterHeld = [down('Enter', pad), held('Enter', pad)];
    expect(lastPressEffect(enterHeld, { mode: 'continuous', referenceRun: true })).toBe('swallow');
    expect(lastPressEffect([down('Enter', pad)], { mode: 'continuous', referenceRun: true })).toBe('pass');
  });

  it.each([
    ['in Shadowing', { mode: 'reference' as Mode, referenceRun: false }],
    ['while a shadowing run exists', { mode: 'continuous' as Mode, referenceRun: true }],
  ])('never records %s', (_, context) => {
    expect(isRecordKey('Space', false, page, context)).toBe(false);
    expect(isRecordKey('Enter', false, pad, context)).toBe(false);
  });
});

describe('classifyKeyTarget', () => {
  function element(tagName: string, id = '', dialog = false) {
    return { tagName, id, closest: (selector: string) => (selector === 'dialog' && dialog ? {} : null) };
  }

  it.each([
    ['the pad', element('BUTTON', 'record-pad'), { kind: 'pad', inDialog: false }],
    ['another button', element('BUTTON', 'play'), { kind: 'button', inDialog: false }],
    ['an input', element('INPUT'), { kind: 'field', inDialog: false }],
    ['a text area', element('TEXTAREA'), { kind: 'field', inDialog: false }],
    ['a select', element('SELECT'), { kind: 'field', inDialog: false }],
    ['the body', element('BODY'), { kind: 'other', inDialog: false }],
    ['a button in a dialog', element('BUTTON', 'x', true), { kind: 'button', inDialog: true }],
    ['no element (the window)', {}, { kind: 'other', inDialog: false }],
    ['nothing', null, { kind: 'other', inDialog: false }],
  ])('%s', (_, target, expected) => {
    expect(classifyKeyTarget(target)).toEqual(expected);
  });
});

describe('padClickAction', () => {
  it.each([
    ['Continuous, pointer click', 'continuous', 1, false, false, 'toggle'],
    ['Continuous, keyboard click', 'continuous', 0, false, true, 'toggle'],
    ['Hold & Loop, pointer click (press and release did the work)', 'hold_loop', 1, false, false, null],
    ['Hold & Loop, keyboard click while idle', 'hold_loop', 0, false, false, 'press'],
    ['Hold & Loop, keyboard click while recording', 'hold_loop', 0, false, true, 'release'],
    ['Hold & Loop, keyboard click while held', 'hold_loop', 0, true, true, null],
    ['Shadowing', 'reference', 0, false, false, null],
  ] as const)('%s', (_, mode, clicks, held, recording, expected) => {
    expect(padClickAction(mode, clicks, held, recording)).toBe(expected);
  });
});
