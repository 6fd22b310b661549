// The studio's view as the program sends it: the reply of "overview", of the
// record actions and of most operations (`StudioSnapshot`), and the small
// reply of "live_snapshot". Every value is shared and frozen (the page bridge
// builds each view from the last one), so the types are read-only throughout.
//
// The library keeps its records (takes, sessions, memos, presets) as the file
// holds them; the members below are the ones the program creates and reads,
// as the pages read them (view-reading.ts): a time or a duration that the file
// holds with another kind, or out of its range, is null here (unknown), and so
// are a category and a session id; unknown texts and lists are empty; a record
// without a usable id, or with an earlier record's, is not in its list.

export type Phase = 'idle' | 'recording' | 'loop_playback' | 'playback_once';
export type RecordMode = 'hold_loop' | 'continuous';

/** A take as the recorder holds it for playback. */
export interface ClipSummary {
  readonly id: string;
  readonly duration_ms: number;
  /** A value that was not a finite number arrives as null. */
  readonly waveform: readonly (number | null)[];
}

/** The recorder's live state ("snapshot"). */
export interface RecorderSnapshot {
  readonly mode: RecordMode;
  readonly phase: Phase;
  readonly elapsed_ms: number;
  readonly clip: ClipSummary | null;
  readonly audio_backend: string;
  readonly hint: string;
  readonly waveform: readonly (number | null)[];
  readonly input_level: number;
  readonly loop_count: number;
  readonly paused: boolean;
  readonly snapshot_sequence: number;
  readonly waveform_sequence: number;
  readonly waveform_epoch: number;
  readonly waveform_sample_ms: number;
}

/** An element of "recordings": one take, in the Trash while "deleted_at" is set. */
export interface Take {
  readonly id: string;
  readonly take_id: string;
  readonly title: string;
  /** Milliseconds since the Unix epoch; null when unknown. */
  readonly created_at: number | null;
  /** Null when unknown. */
  readonly duration_ms: number | null;
  readonly waveform: readonly (number | null)[];
  readonly category: string | null;
  readonly tags: readonly string[] | null;
  readonly session_id: string | null;
  readonly metadata_revision: string;
  readonly reflection: string;
  readonly reflection_revision: string;
  /** When the take went to the Trash; 'unknown' for a Trash mark that is no time; null outside the Trash. */
  readonly deleted_at: number | 'unknown' | null;
  readonly imported: boolean;
  /** Set on takes recorded in a shadowing round. */
  readonly reference_id?: string;
  readonly reference_round?: number;
}

/** The accompaniment's record: a take without its waveform, reflection and Trash mark. */
export type BackgroundTake = Omit<Take, 'waveform' | 'reflection' | 'reflection_revision' | 'deleted_at'>;

export type NoteKind = 'reflection' | 'suggestion';

export interface SessionNote {
  readonly id: string;
  /** Null for a kind the pages do not know. */
  readonly kind: NoteKind | null;
  readonly text: string;
  readonly take_id: string | null;
  readonly author: string;
  readonly revision: string;
  readonly created_at: number | null;
}

export interface SessionEvent {
  readonly created_at: number | null;
  readonly cursor: string;
  readonly sequence: number | null;
  readonly take_id: string | null;
  readonly type: string;
}

export type SessionStatus = 'active' | 'ended';

export interface PracticeSession {
  readonly id: string;
  readonly session_id: string;
  readonly title: string;
  readonly script: string;
  readonly goal: string;
  /** The assistant may see the session. */
  readonly shared: boolean;
  /** Null for a status the pages do not know. */
  readonly status: SessionStatus | null;
  readonly recording_category: string | null;
  readonly recording_tags: readonly string[];
  readonly notes: readonly SessionNote[];
  readonly events: readonly SessionEvent[];
  readonly sequence: number | null;
  readonly created_at: number | null;
  readonly revision: string;
}

export interface Memo {
  readonly id: string;
  readonly memo_id: string;
  readonly title: string;
  readonly body: string;
  readonly revision: string;
}

export interface Preset {
  /** 1 to 3. */
  readonly slot: number;
  readonly name: string;
  readonly category: string | null;
  readonly tags: readonly string[];
}

/** The assistant's access switches. */
export interface Permissions {
  readonly enabled: boolean;
  readonly library: boolean;
  readonly taxonomy_read: boolean;
  readonly taxonomy_manage: boolean;
  readonly transcript: boolean;
}

export type Mode = RecordMode | 'reference';
export type Dock = 'left' | 'top' | 'right' | 'bottom';
export type PanelContent = 'memo' | 'pitch' | 'both';

/** The file may hold any text in the two text members; the pages read an unknown one as the default. */
export interface Preferences {
  readonly default_mode: Mode;
  readonly show_milliseconds: boolean;
  readonly show_practice_memo: boolean;
  readonly practice_text_dock: string;
  readonly practice_panel_content: PanelContent;
  readonly show_recording_presets: boolean;
  readonly compact_history: boolean;
}

/** The shadowing run ("reference"). */
export interface ReferenceView {
  readonly take_id: string;
  readonly stage: string;
  readonly round: number;
  readonly rounds: number;
  readonly remaining: number;
  readonly duration_ms: number;
  readonly takes: readonly string[];
  readonly repeat_playback: boolean;
  readonly voice: string;
}

/** The last finished shadowing run ("reference_result"). */
export interface ReferenceResult {
  readonly take_id: string;
  readonly takes: readonly string[];
  readonly rounds: number;
  readonly status: 'completed' | 'interrupted' | 'stopped';
}

export interface ComparisonState {
  readonly active_id: string | null;
  readonly queue: readonly string[];
  readonly queue_index: number;
  readonly sequence: boolean;
}

/** What an assistant's client needs to start the MCP server. */
export interface McpConfig {
  readonly mcpServers: {
    readonly tonwick: { readonly command: string; readonly args: readonly string[] };
  };
}

/** The program's view of the library and the studio. */
export interface StudioSnapshot {
  readonly active_session: string | null;
  /** Each a session id, ":" and a take id. */
  readonly audio_grants: readonly string[];
  /** Category name to colour name. */
  readonly categories: Readonly<Record<string, string>>;
  readonly comparison: readonly string[];
  readonly daily_goal: number;
  readonly language: string;
  readonly memos: readonly Memo[];
  readonly permissions: Permissions;
  readonly preferences: Preferences;
  readonly presets: readonly Preset[];
  /** Newest first, the Trash included. */
  readonly recordings: readonly Take[];
  readonly selected_memo: string | null;
  readonly selected_preset: number | null;
  readonly sessions: readonly PracticeSession[];
  /** Tag to colour name. */
  readonly tag_colors: Readonly<Record<string, string>>;
  readonly taxonomy_revision: string;
  readonly theme: string;
  readonly snapshot: RecorderSnapshot;
  readonly app_version: string;
  readonly settings_generation: number;
  readonly sequence_playing: boolean;
  readonly comparison_state: ComparisonState;
  readonly mcp_config: McpConfig;
  readonly reference: ReferenceView | null;
  readonly reference_result: ReferenceResult | null;
  readonly background_error: string | null;
  /** The take looped as accompaniment while recording, with its title. */
  readonly background: BackgroundTake | null;
}

/** The reply of "live_snapshot". */
export interface LiveSnapshotReply {
  readonly snapshot: RecorderSnapshot;
  readonly reference: ReferenceView | null;
  readonly reference_result: ReferenceResult | null;
  readonly comparison_state: ComparisonState;
}

export type TagsMode = 'add' | 'replace' | 'remove';

/** One element of the "updates" of "classify_recordings". */
export interface ClassifyUpdate {
  readonly take_id: string;
  /** The take's "metadata_revision" as the view showed it; absent skips the check. */
  readonly expected_revision?: string;
  /** A category name; null clears it, absent keeps it. */
  readonly category?: string | null;
  readonly tags?: readonly string[];
  readonly tags_mode?: TagsMode;
}
