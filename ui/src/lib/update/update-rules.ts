// The update notice's rules without the page: release notes as lines, the
// skipped versions and their older storage form, the pending-install marker,
// the error text and the download's percentage.

/** The part of the browser's storage the notice uses. */
export interface KeyStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export const PENDING_UPDATE_KEY = 'twk.pendingUpdate';
export const SKIPPED_UPDATES_KEY = 'twk.skippedUpdates';
export const UPDATE_SNOOZE_KEY = 'twk.updateSnooze';

/** One line of the release notes; a bullet line has lost its mark. */
export interface NoteLine {
  readonly text: string;
  readonly bullet: boolean;
}

const BULLET = /^[-•*]\s+/;
const HEADING_MARKS = /^#+\s*/;

/** The notes split at line breaks, trimmed, empty lines dropped, bullet and heading marks removed. */
export function noteLines(notes: string): readonly NoteLine[] {
  return notes
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '')
    .map((line) => {
      const bullet = BULLET.test(line);
      const text = (bullet ? line.replace(BULLET, '') : line).replace(HEADING_MARKS, '');
      return { text, bullet };
    });
}

/** The error text without a leading "Error:" and the blanks after it. */
export function updateErrorText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.replace(/^Error:\s*/, '');
}

/** The message that words each code that begins the updater's error texts ("code: detail"). */
const UPDATE_ERROR_MESSAGES: Readonly<Record<string, string>> = {
  update_server_unset: 'updateServerUnset',
  update_read_only: 'updateReadOnly',
  update_check_failed: 'updateCheckFailed',
  update_download_failed: 'updateDownloadFailed',
  update_refused: 'updateRefused',
  update_install_failed: 'updateInstallFailed',
  update_rolled_back: 'updateRolledBack',
};

/** A failure as the dialog shows it: the message of its code, when known, and the technical detail after it. */
export interface UpdateFailure {
  readonly message?: string;
  readonly detail: string;
}

const CODED_ERROR = /^([a-z_]+)(?:: ([\s\S]*))?$/;

/** The updater's error as a message key and its detail; a text without a known code is all detail. */
export function updateFailure(error: unknown): UpdateFailure {
  const text = updateErrorText(error);
  const coded = CODED_ERROR.exec(text);
  if (!coded || !Object.hasOwn(UPDATE_ERROR_MESSAGES, coded[1])) return { detail: text };
  return { message: UPDATE_ERROR_MESSAGES[coded[1]], detail: coded[2] ?? '' };
}

/** The download's percentage, or undefined while the total is unknown. */
export function downloadPercent(downloaded: number, total: number): number | undefined {
  return total > 0 ? Math.round((downloaded / total) * 100) : undefined;
}

function readItem(storage: KeyStorage | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeItem(storage: KeyStorage | undefined, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // A failed write is ignored: the notice works without storage.
  }
}

function removeItem(storage: KeyStorage | undefined, key: string): void {
  try {
    storage?.removeItem(key);
  } catch {
    // As above.
  }
}

function parsed(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/**
 * The skipped versions: those of "twk.skippedUpdates" and the one of the older
 * "twk.updateSnooze", which moves into the first and is removed.
 */
export function loadSkipped(storage: KeyStorage | undefined, skipped: ReadonlySet<string>): Set<string> {
  const next = new Set(skipped);
  const stored = parsed(readItem(storage, SKIPPED_UPDATES_KEY) ?? '[]');
  if (Array.isArray(stored)) {
    for (const version of stored) if (typeof version === 'string') next.add(version);
  }
  const snooze = parsed(readItem(storage, UPDATE_SNOOZE_KEY));
  if (typeof snooze === 'object' && snooze !== null && typeof (snooze as { version?: unknown }).version === 'string') {
    next.add((snooze as { version: string }).version);
    saveSkipped(storage, next);
    removeItem(storage, UPDATE_SNOOZE_KEY);
  }
  return next;
}

export function saveSkipped(storage: KeyStorage | undefined, skipped: ReadonlySet<string>): void {
  writeItem(storage, SKIPPED_UPDATES_KEY, JSON.stringify([...skipped]));
}

export interface PendingUpdate {
  readonly version: string;
  readonly notes: string;
}

export function savePending(storage: KeyStorage | undefined, pending: PendingUpdate): void {
  writeItem(storage, PENDING_UPDATE_KEY, JSON.stringify(pending));
}

export function forgetPending(storage: KeyStorage | undefined): void {
  removeItem(storage, PENDING_UPDATE_KEY);
}

/**
 * Reads and removes the marker an install left: the update that this start
 * completes when its version is the running one, else undefined.
 */
export function takePending(storage: KeyStorage | undefined, currentVersion: string): PendingUpdate | undefined {
  const marker = parsed(readItem(storage, PENDING_UPDATE_KEY));
  if (marker === null) return undefined;
  forgetPending(storage);
  if (typeof marker !== 'object' || marker === undefined) return undefined;
  const { version, notes } = marker as { version?: unknown; notes?: unknown };
  if (version !== currentVersion) return undefined;
  return { version: currentVersion, notes: typeof notes === 'string' ? notes : '' };
}

/** What the notice keeps of an offer: the updater's handle and what it shows. */
export interface UpdateOffer {
  readonly rid: number;
  readonly version: string;
  readonly notes: string;
}

function member(value: object, name: string): unknown {
  return Object.getOwnPropertyDescriptor(value, name)?.value;
}

/** The reply of "plugin:updater|check": the offer, or null when nothing usable is offered. */
export function readOffer(reply: unknown): UpdateOffer | null {
  if (typeof reply !== 'object' || reply === null) return null;
  const rid = member(reply, 'rid');
  const version = member(reply, 'version');
  const body = member(reply, 'body');
  if (typeof rid !== 'number' || typeof version !== 'string') return null;
  return { rid, version, notes: typeof body === 'string' ? body : '' };
}

/** An update that this start put back because the new version did not come up. */
export interface FailedUpdate {
  readonly version: string;
  readonly error: string;
}

/** The reply of "plugin:updater|failed_update": the update put back, or null. */
export function readFailedUpdate(reply: unknown): FailedUpdate | null {
  if (typeof reply !== 'object' || reply === null) return null;
  const version = member(reply, 'version');
  const error = member(reply, 'error');
  if (typeof version !== 'string' || typeof error !== 'string') return null;
  return { version, error };
}

/** Bytes received and the content length (0: unknown), and whether the download has ended. */
export interface DownloadState {
  readonly downloaded: number;
  readonly total: number;
  readonly finished: boolean;
}

export const DOWNLOAD_START: DownloadState = { downloaded: 0, total: 0, finished: false };

function numberMember(value: unknown, name: string): number {
  if (typeof value !== 'object' || value === null) return 0;
  const found = member(value, name);
  return typeof found === 'number' && Number.isFinite(found) && found > 0 ? found : 0;
}

/** The download after one message of the install's channel; other messages change nothing. */
export function afterProgress(state: DownloadState, message: unknown): DownloadState {
  if (typeof message !== 'object' || message === null) return state;
  const data = member(message, 'data');
  switch (member(message, 'event')) {
    case 'Started':
      return { ...state, total: numberMember(data, 'contentLength') };
    case 'Progress':
      return { ...state, downloaded: state.downloaded + numberMember(data, 'chunkLength') };
    case 'Finished':
      return { ...state, finished: true };
    default:
      return state;
  }
}

export type UpdateStatus = '' | 'available' | 'latest' | 'failed' | 'downloading' | 'installing' | 'updated';

/** The dialog's badge and heading for a status. */
export interface NoticeLook {
  readonly icon: 'check' | 'info' | 'download';
  readonly badge: '' | 'done' | 'failed';
  readonly title: string;
}

export function noticeLook(status: UpdateStatus): NoticeLook {
  switch (status) {
    case 'updated':
      return { icon: 'check', badge: 'done', title: 'updatedTitle' };
    case 'latest':
      return { icon: 'check', badge: 'done', title: 'updateLatest' };
    case 'failed':
      return { icon: 'info', badge: 'failed', title: 'updateFailed' };
    default:
      return { icon: 'download', badge: '', title: 'updateAvailable' };
  }
}

/** Whether the release notes show in a status. */
export function showsNotes(status: UpdateStatus): boolean {
  return status === 'available' || status === 'updated' || status === 'downloading' || status === 'installing';
}

/** Whether the download or the install runs, when the dialog cannot be left. */
export function isInstalling(status: UpdateStatus): boolean {
  return status === 'downloading' || status === 'installing';
}
