import { describe, expect, it } from 'vitest';
import { cancelDialog, isHeldEscape, outsideKeyStep } from './dialog-focus';
import { HeldKeys } from './held-keys';

describe('a key pressed with the focus outside the open modal dialogs', () => {
  it.each([
    ['Escape', false, 'cancel'],
    ['Escape', true, 'swallow'],
    [' ', false, 'swallow'],
    ['Enter', false, 'swallow'],
    ['Tab', false, 'swallow'],
    ['ArrowDown', false, 'swallow'],
    ['Esc', false, 'swallow'],
  ] as const)('%j (repeated: %s) is to %s', (key, repeat, step) => {
    expect(outsideKeyStep(key, repeat)).toBe(step);
  });
});

/** A dialog's events and closes, with a cancel handler that may refuse. */
class FakeDialog extends EventTarget {
  closes = 0;
  cancels = 0;
  constructor(refuses: boolean) {
    super();
    this.addEventListener('cancel', (event) => {
      this.cancels += 1;
      if (event.cancelable && refuses) event.preventDefault();
    });
  }
  close(): void {
    this.closes += 1;
  }
}

describe('cancelling a dialog as its Escape does', () => {
  it.each([
    ['closes a dialog that lets its cancel happen', false, true],
    ['leaves a dialog that prevents its cancel open', true, false],
  ])('%s', (_, refuses, closed) => {
    const dialog = new FakeDialog(refuses);
    expect(cancelDialog(dialog)).toBe(closed);
    expect({ cancels: dialog.cancels, closes: dialog.closes }).toEqual({ cancels: 1, closes: closed ? 1 : 0 });
  });
});

describe('Escape inside an open dialog', () => {
  const escape = (repeat: boolean) => ({ code: 'Escape', key: 'Escape', repeat });

  it.each([
    ['a press closes the dialog', [escape(false)], false],
    ['its auto-repeat, held, closes none', [escape(false), escape(true)], true],
    ['a press marked as repeated but not seen going down (held since another window) closes it', [escape(true)], false],
    ['another held key is none of this', [{ code: 'Enter', key: 'Enter', repeat: false }, { code: 'Enter', key: 'Enter', repeat: true }], false],
  ])('%s', (_, strokes, held) => {
    const keys = new HeldKeys();
    for (const stroke of strokes) keys.pressed(stroke);
    expect(isHeldEscape(strokes[strokes.length - 1], keys)).toBe(held);
  });
});
