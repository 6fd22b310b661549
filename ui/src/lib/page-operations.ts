// The operations the main page hands to the areas it hosts.
import type { StudioSnapshot } from './view-model';

/** The message lookup in the page's language. */
export type Translate = (key: string) => string;

/**
 * One named operation through "operate"; answers the reply, or null on any
 * failure (the page has shown the failure already). `Reply` names the
 * operation's reply, most often the `StudioSnapshot`.
 */
export type RunOperation = <Reply = unknown>(
  name: string,
  args?: Record<string, unknown>,
  savedToast?: boolean,
) => Promise<Reply | null>;

/** One recorder action through "record_action"; settles after its reply is applied. */
export type RecorderAction = (action: string) => Promise<void>;

/** Opens a modal dialog by kind; the kind "practice" closes it. */
export type GoToDialog = (kind: string) => void;

/** What every hosted area receives. */
export interface AreaInputs {
  v: StudioSnapshot;
  t: Translate;
  run: RunOperation;
}
