// The command client: the wrappers the pages use for the program's commands,
// with the browser preview's stand-ins.
import { inDesktopShell, invokeCommand, previewError } from './shell';
import { deepFreeze } from './view-sharing';

/** The recorder's part of a snapshot. */
export interface RecorderSnapshot {
  mode: string;
  phase: string;
  elapsed_ms: number;
  waveform: number[];
  input_level: number;
  loop_count: number;
  audio_backend: string;
  [member: string]: unknown;
}

/** The program's view of the library and the studio (the reply of "overview"). */
export interface StudioSnapshot {
  recordings: unknown[];
  sessions: unknown[];
  memos: unknown[];
  categories: Record<string, unknown>;
  tag_colors: Record<string, unknown>;
  presets: unknown[];
  permissions: Record<string, boolean>;
  language: string;
  theme: string;
  daily_goal: number;
  active_session: unknown;
  comparison: unknown[];
  audio_grants: unknown[];
  snapshot: RecorderSnapshot;
  [member: string]: unknown;
}

/** The reply of "live_snapshot". */
export interface LiveSnapshotReply {
  snapshot: RecorderSnapshot;
  reference: unknown;
  reference_result: unknown;
  comparison_state?: unknown;
}

/** What the preview shows in place of the program's snapshot. */
export const PreviewSnapshot: StudioSnapshot = deepFreeze({
  recordings: [],
  sessions: [],
  memos: [],
  categories: {},
  tag_colors: {},
  presets: [],
  permissions: { enabled: false, library: false, taxonomy_read: false, taxonomy_manage: false },
  language: 'ko',
  theme: 'system',
  daily_goal: 5,
  active_session: null,
  comparison: [],
  audio_grants: [],
  snapshot: {
    mode: 'hold_loop',
    phase: 'idle',
    elapsed_ms: 0,
    waveform: [],
    input_level: 0,
    loop_count: 0,
    audio_backend: 'unavailable',
  },
});

export function loadOverview(): Promise<StudioSnapshot> {
  if (!inDesktopShell) return Promise.resolve(PreviewSnapshot);
  return invokeCommand<StudioSnapshot>('overview');
}

export function loadLiveSnapshot(): Promise<LiveSnapshotReply> {
  if (!inDesktopShell) {
    return Promise.resolve({ snapshot: PreviewSnapshot.snapshot, reference: null, reference_result: null });
  }
  return invokeCommand<LiveSnapshotReply>('live_snapshot');
}

export function operateAction<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!inDesktopShell) return Promise.reject(previewError());
  return invokeCommand<T>('operate', { name, args });
}

export function sendRecordAction(action: string): Promise<StudioSnapshot> {
  if (!inDesktopShell) return Promise.reject(previewError());
  return invokeCommand<StudioSnapshot>('record_action', { action });
}
