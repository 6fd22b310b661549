import { describe, expect, it } from 'vitest';
import { cancelDialog, outsideKeyStep } from './dialog-focus';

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
