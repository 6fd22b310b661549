// The export dialog's formats, the one it remembers, and how it reads the
// outcome of "local_export".
import { failureText } from '$lib/main/failure-text';
import { windowStorage, type StorageAccess } from '$lib/main/splitter';

export type ExportFormatId = 'wav' | 'm4a' | 'mp3' | 'flac';

export interface ExportFormat {
  readonly id: ExportFormatId;
  readonly name: string;
  readonly hintKey: string;
}

export const EXPORT_FORMATS: readonly ExportFormat[] = [
  { id: 'wav', name: 'WAV', hintKey: 'exportWavHint' },
  { id: 'm4a', name: 'M4A (AAC)', hintKey: 'exportM4aHint' },
  { id: 'mp3', name: 'MP3', hintKey: 'exportMp3Hint' },
  { id: 'flac', name: 'FLAC', hintKey: 'exportFlacHint' },
];

export const EXPORT_FORMAT_KEY = 'twk.exportFormat';
const DEFAULT_FORMAT: ExportFormatId = 'wav';

function isExportFormat(value: unknown): value is ExportFormatId {
  return EXPORT_FORMATS.some((format) => format.id === value);
}

/** The format chosen last time; "wav" when none, an unknown one, or no storage. */
export function loadExportFormat(storage: StorageAccess = windowStorage): ExportFormatId {
  try {
    const stored = storage().getItem(EXPORT_FORMAT_KEY);
    return isExportFormat(stored) ? stored : DEFAULT_FORMAT;
  } catch {
    return DEFAULT_FORMAT;
  }
}

/** Remembers the format for next time; storage errors are ignored. */
export function saveExportFormat(format: ExportFormatId, storage: StorageAccess = windowStorage): void {
  try {
    storage().setItem(EXPORT_FORMAT_KEY, format);
  } catch {
    // The dialog starts with "wav" next time.
  }
}

/** The reply of "local_export": the saved file, or the save dialog cancelled. */
export interface ExportReply {
  readonly path?: string;
  readonly file?: string;
  readonly cancelled?: boolean;
}

export type ExportOutcome = 'saved' | 'cancelled' | 'closed';

export function exportOutcome(reply: ExportReply | null | undefined): ExportOutcome {
  if (reply != null && Object.hasOwn(reply, 'path')) return 'saved';
  return reply?.cancelled === true ? 'cancelled' : 'closed';
}

/** The failure as the dialog shows it: the error's text without a leading "Error:". */
export function exportFailureText(error: unknown): string {
  return failureText(error).replace(/^Error:\s*/, '');
}
