// A take that the program could not save keeps it: the program says so with
// the error "take_not_saved: " followed by why (the system's message), and
// saves it before the next take starts and when it closes. Both pages read
// that error here.
import { errorMessage } from './error-text';

const CODE = 'take_not_saved';

/** Why the take is not saved, from such an error; undefined for any other error. */
export function unsavedTakeReason(error: unknown): string | undefined {
  const text = errorMessage(error).trim();
  if (text === CODE) return '';
  if (!text.startsWith(`${CODE}:`)) return undefined;
  return text.slice(CODE.length + 1).trim();
}

/** Why a recording is not saved, and whether the window's close waits for it. */
export interface UnsavedTakeNotice {
  readonly reason: string;
  readonly closing: boolean;
}

/** The event with which the program tells "main" that its close waits for such a take. */
export const TAKE_UNSAVED_EVENT = 'take-unsaved';

/** The operation with which the user quits without that take. */
export const QUIT_WITHOUT_TAKE = 'local_quit_without_take';
