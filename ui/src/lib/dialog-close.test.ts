import { describe, expect, it } from 'vitest';
import { closeStillHolds, whenClosed } from './dialog-close';

describe('a close event of a dialog', () => {
  it.each([
    ['closed, on the page: the close holds', { open: false, isConnected: true }, true],
    ['open again since: a late event of an earlier close', { open: true, isConnected: true }, false],
    ['removed with its component', { open: false, isConnected: false }, false],
  ])('%s', (_, dialog, holds) => {
    expect(closeStillHolds(dialog)).toBe(holds);
    let calls = 0;
    whenClosed(() => (calls += 1))({ currentTarget: dialog } as unknown as Event);
    expect(calls).toBe(holds ? 1 : 0);
  });
});
