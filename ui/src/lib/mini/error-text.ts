// The one footer line of a failure on the mini page.
import { audioIssueFor } from '../audio-help';
import { isMiniReferenceBusy } from '../error-text';

/** The message key shown for an error: the audio help's title, the reference-run notice, or the generic line. */
export function miniErrorKey(error: unknown): string {
  const issue = audioIssueFor(error);
  if (issue) return issue.title;
  return isMiniReferenceBusy(error) ? 'miniReferenceBusy' : 'miniError';
}
