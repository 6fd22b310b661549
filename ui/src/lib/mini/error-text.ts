// The one footer line of a failure on the mini page.
import { audioIssueFor } from '../audio-help';

function textOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

/** The message key shown for an error: the audio help's title, the reference-run notice, or the generic line. */
export function miniErrorKey(error: unknown): string {
  const issue = audioIssueFor(error);
  if (issue) return issue.title;
  return textOf(error).includes('mini_reference_busy') ? 'miniReferenceBusy' : 'miniError';
}
