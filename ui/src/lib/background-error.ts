// The studio's background error: a failure of something the program did on
// its own (a take it ended because the microphone stopped, a comparison that
// could not play on), which every whole reply carries until the user's next
// operation clears it. A page tells it once, whichever reply brings it first,
// and only while its window is shown: the user is in the window that is shown
// (the mini window minimises "main", going back hides the mini window), so a
// window that is hidden or minimised leaves the error to that one. What it
// leaves it keeps in mind: shown again, it tells an error that is still there
// and no other window could have told (the program forgets the error when
// the user turns from one window to the other).
import type { StudioSnapshot } from './view-model';

/** What a page has told: the text of the background error it told last, empty once the error has gone. */
export interface ErrorTold {
  readonly told: string;
  /** The error to tell now. */
  readonly news?: string;
  /** The error told has gone (a take succeeded, in this window or the other): a line that tells it goes too. */
  readonly gone?: true;
}

/**
 * What the page tells of `reply`'s background error, having told `told`;
 * `shown`: the page's window was shown both when it asked for the reply and
 * when the reply came (a reply asked for while hidden may be older than the
 * window's turn to show).
 */
export function tellBackgroundError(told: string, reply: StudioSnapshot, shown: boolean): ErrorTold {
  const error = reply.background_error ?? '';
  if (error === '') return told === '' ? { told: '' } : { told: '', gone: true };
  if (!shown || error === told) return { told };
  return { told: error, news: error };
}

/** Whether the page's window is shown (not hidden, not minimised). */
export function windowShown(page: Pick<Document, 'visibilityState'> = document): boolean {
  return page.visibilityState === 'visible';
}
