// How the main page tells the user about a failure: audio problems get the
// help dialog, everything else one line of text.
import { audioIssueFor, type AudioIssue } from '$lib/audio-help';
import { isMiniReferenceBusy } from '$lib/error-text';
import type { Translate } from '$lib/page-operations';
import { unsavedTakeReason } from '$lib/unsaved-take';

/** Audio problems get the help dialog, a take not saved yet its own dialog with why, the rest a line. */
export type FailureNotice = { help: AudioIssue } | { unsavedTake: string } | { line: string };

const SEPARATOR = ' · ';

/** An error as text: an error object renders as "Error: " and its message. */
export function failureText(error: unknown): string {
  return String(error);
}

type LineRule = (text: string, t: Translate) => string | undefined;

const contains =
  (needles: string[], line: (text: string, t: Translate) => string): LineRule =>
  (text, t) =>
    needles.some((needle) => text.includes(needle)) ? line(text, t) : undefined;

// The first rule that applies gives the line.
const lineRules: LineRule[] = [
  contains(['settings_', 'invalid_setting'], (_, t) => t('settingsError')),
  contains(['reference_'], (_, t) => t('refError')),
  contains(['revision_conflict'], (_, t) => t('conflict')),
  contains(['unsupported_audio_format'], (_, t) => t('importUnsupported')),
  contains(['audio_too_large'], (_, t) => t('importTooLarge')),
  contains(['audio_encode_failed'], (text, t) => t('exportFailed') + SEPARATOR + text),
  (text, t) => (text === 'Error: preview' ? t('preview') : undefined),
];

export function describeFailure(error: unknown, t: Translate): FailureNotice {
  const unsavedTake = unsavedTakeReason(error);
  if (unsavedTake !== undefined) return { unsavedTake };
  const issue = audioIssueFor(error);
  if (issue) return { help: issue };
  const text = failureText(error);
  for (const rule of lineRules) {
    const line = rule(text, t);
    if (line !== undefined) return { line };
  }
  return { line: t('error') + SEPARATOR + text };
}

/** The error line when the mini window could not be shown. */
export function miniFailureLine(error: unknown, t: Translate): string {
  return isMiniReferenceBusy(error) ? t('miniReferenceBusy') : t('miniError');
}
