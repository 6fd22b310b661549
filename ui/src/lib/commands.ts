// The command client: the wrappers the pages use for the program's commands,
// with the browser preview's stand-ins.
import { inDesktopShell, invokeCommand, previewError } from './shell';
import { readStudioView } from './view-reading';
import { deepFreeze } from './view-sharing';
import type { LiveSnapshotReply, StudioSnapshot } from './view-model';

export type { LiveSnapshotReply, RecorderSnapshot, StudioSnapshot } from './view-model';

/** What the preview shows in place of the program's snapshot. */
export const PreviewSnapshot: StudioSnapshot = deepFreeze({
  active_session: null,
  audio_grants: [],
  categories: {},
  comparison: [],
  daily_goal: 5,
  language: 'ko',
  memos: [],
  permissions: { enabled: false, library: false, taxonomy_read: false, taxonomy_manage: false, transcript: false },
  preferences: {
    default_mode: 'hold_loop',
    show_milliseconds: false,
    show_practice_memo: true,
    practice_text_dock: 'top',
    practice_panel_content: 'both',
    show_recording_presets: true,
    compact_history: false,
  },
  presets: [],
  recordings: [],
  selected_memo: null,
  selected_preset: null,
  sessions: [],
  tag_colors: {},
  taxonomy_revision: '',
  theme: 'system',
  snapshot: {
    mode: 'hold_loop',
    phase: 'idle',
    elapsed_ms: 0,
    clip: null,
    audio_backend: 'unavailable',
    hint: '',
    waveform: [],
    input_level: 0,
    loop_count: 0,
    paused: false,
    snapshot_sequence: 0,
    waveform_sequence: 0,
    waveform_epoch: 0,
    waveform_sample_ms: 50,
  },
  app_version: '',
  settings_generation: 0,
  sequence_playing: false,
  comparison_state: { active_id: null, queue: [], queue_index: 0, sequence: false },
  mcp_config: { mcpServers: { tonwick: { command: '', args: [] } } },
  reference: null,
  reference_result: null,
  background_error: null,
  background: null,
});

export function loadOverview(): Promise<StudioSnapshot> {
  if (!inDesktopShell) return Promise.resolve(PreviewSnapshot);
  return invokeCommand<StudioSnapshot>('overview').then(readStudioView);
}

export function loadLiveSnapshot(): Promise<LiveSnapshotReply> {
  if (!inDesktopShell) {
    const { snapshot, reference, reference_result, comparison_state } = PreviewSnapshot;
    return Promise.resolve({ snapshot, reference, reference_result, comparison_state });
  }
  return invokeCommand<LiveSnapshotReply>('live_snapshot');
}

export function operateAction<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!inDesktopShell) return Promise.reject(previewError());
  return invokeCommand<T>('operate', { name, args });
}

export function sendRecordAction(action: string): Promise<StudioSnapshot> {
  if (!inDesktopShell) return Promise.reject(previewError());
  return invokeCommand<StudioSnapshot>('record_action', { action }).then(readStudioView);
}

/** The mini recorder's record action. */
export function sendMiniRecordAction(action: string): Promise<StudioSnapshot> {
  if (!inDesktopShell) return Promise.reject(previewError());
  return invokeCommand<StudioSnapshot>('mini_record_action', { action }).then(readStudioView);
}
