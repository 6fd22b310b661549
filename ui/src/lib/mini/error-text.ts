// The one footer line of a failure on the mini page.
import { audioIssueFor } from '../audio-help';
import { isMiniReferenceBusy } from '../error-text';
import { unsavedTakeReason } from '../unsaved-take';

/**
 * The message key shown for an error: a take not saved yet (why and what helps
 * in one line), the audio help's title, the reference-run notice, or the generic line.
 */
export function miniErrorKey(error: unknown): string {
  if (unsavedTakeReason(error) !== undefined) return 'takeNotSavedLine';
  const issue = audioIssueFor(error);
  if (issue) return issue.title;
  return isMiniReferenceBusy(error) ? 'miniReferenceBusy' : 'miniError';
}
