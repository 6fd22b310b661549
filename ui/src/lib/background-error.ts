// The studio's background error: a failure of something the program did on
// its own (a take it ended because the microphone stopped, a comparison that
// could not play on), which every reply carries until the next action clears
// it. Each page tells the user once, whichever reply brings it first.
import type { StudioSnapshot } from './view-model';

/** The background error `reply` brings that the page, showing `shown`, has not told yet. */
export function backgroundErrorNews(shown: StudioSnapshot, reply: StudioSnapshot): string | undefined {
  const error = reply.background_error ?? '';
  return error !== '' && error !== (shown.background_error ?? '') ? error : undefined;
}
