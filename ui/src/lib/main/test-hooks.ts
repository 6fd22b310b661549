// What end-to-end tests may set on the main page that only the library panel
// sets otherwise: the take in the editor, and the batch dialog with its
// selection. A test's init script puts an empty object at
// `window.__TONWICK_TEST_HOOKS__` before the page loads and the page fills it;
// the program never puts one there, and then nothing is offered.
import type { BatchKind } from './dialog-frames';

export interface PageTestHooks {
  editTake(takeId: string): void;
  batchEdit(kind: BatchKind, takeIds: string[]): void;
}

declare global {
  interface Window {
    __TONWICK_TEST_HOOKS__?: Partial<PageTestHooks>;
  }
}

export function offerTestHooks(hooks: PageTestHooks): void {
  const slot = typeof window === 'undefined' ? undefined : window.__TONWICK_TEST_HOOKS__;
  if (slot) Object.assign(slot, hooks);
}
