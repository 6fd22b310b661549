// Whole, typed values of the view model for tests: each builder gives a
// record as the program makes it, with the members a test names replaced.
import { PreviewSnapshot } from '../commands';
import type {
  ClipSummary,
  Memo,
  PracticeSession,
  Preferences,
  Preset,
  RecorderSnapshot,
  ReferenceView,
  SessionNote,
  StudioSnapshot,
  Take,
} from '../view-model';
import { deepFreeze } from '../view-sharing';

/** Like the record, with any member replaced; nested records stay whole. */
type Changes<T> = { -readonly [K in keyof T]?: T[K] };

export function aTake(changes: Changes<Take> & { id: string }): Take {
  return {
    take_id: changes.id,
    title: '',
    created_at: 1_700_000_000_000,
    duration_ms: 1000,
    waveform: [],
    category: null,
    tags: [],
    session_id: null,
    metadata_revision: `m-${changes.id}`,
    reflection: '',
    reflection_revision: `r-${changes.id}`,
    deleted_at: null,
    imported: false,
    ...changes,
  };
}

export function aClip(changes: Changes<ClipSummary> & { id: string }): ClipSummary {
  return { duration_ms: 1000, waveform: [], ...changes };
}

export function aNote(changes: Changes<SessionNote> & { id: string }): SessionNote {
  return {
    kind: 'suggestion',
    text: '',
    take_id: null,
    author: 'ai',
    revision: `n-${changes.id}`,
    created_at: 1_700_000_000_000,
    ...changes,
  };
}

export function aSession(changes: Changes<PracticeSession> & { id: string }): PracticeSession {
  return {
    session_id: changes.id,
    title: '',
    script: '',
    goal: '',
    shared: false,
    status: 'active',
    recording_category: null,
    recording_tags: [],
    notes: [],
    events: [],
    sequence: 0,
    created_at: 1_700_000_000_000,
    revision: `s-${changes.id}`,
    ...changes,
  };
}

export function aMemo(changes: Changes<Memo> & { id: string }): Memo {
  return { memo_id: changes.id, title: '', body: '', revision: `v-${changes.id}`, ...changes };
}

export function aPreset(changes: Changes<Preset> & { slot: number }): Preset {
  return { name: String(changes.slot), category: null, tags: [], ...changes };
}

export function aReference(changes: Changes<ReferenceView> = {}): ReferenceView {
  return {
    take_id: 'reference',
    stage: 'ready',
    round: 1,
    rounds: 3,
    remaining: 0,
    duration_ms: 1000,
    takes: [],
    repeat_playback: false,
    voice: 'self',
    ...changes,
  };
}

export function aRecorder(changes: Changes<RecorderSnapshot> = {}): RecorderSnapshot {
  return { ...PreviewSnapshot.snapshot, audio_backend: 'mic+play', ...changes };
}

export function somePreferences(changes: Changes<Preferences> = {}): Preferences {
  return { ...PreviewSnapshot.preferences, ...changes };
}

/** A frozen view, as the page holds it: the preview's with `changes`. */
export function aView(changes: Changes<StudioSnapshot> = {}): StudioSnapshot {
  return deepFreeze({ ...PreviewSnapshot, ...changes });
}
