// The JSON kinds of every member of the view model (view-model.ts), as tables
// the compiler holds to the types: each table names every member of its type
// and no other. Tests check the program's real replies against them.
import type {
  BackgroundTake,
  ClassifyUpdate,
  ClipSummary,
  ComparisonState,
  LiveSnapshotReply,
  Memo,
  Permissions,
  PracticeSession,
  Preferences,
  Preset,
  RecorderSnapshot,
  ReferenceResult,
  ReferenceView,
  SessionEvent,
  SessionNote,
  StudioSnapshot,
  Take,
} from './view-model';

export type JsonKind = 'string' | 'number' | 'boolean' | 'null' | 'array' | 'object';

/** A member's kinds; with `items` the elements of an array, with `members` the members of an object. */
export interface MemberShape {
  readonly kinds: readonly JsonKind[];
  readonly optional?: boolean;
  readonly items?: Shape | readonly JsonKind[];
  readonly members?: Shape;
  /** An object whose every member's value has these kinds. */
  readonly values?: readonly JsonKind[];
}

export type Shape = Readonly<Record<string, MemberShape>>;

/** A table with exactly the members of `T`. */
type ShapeOf<T> = { readonly [K in keyof Required<T>]: MemberShape };

const text: MemberShape = { kinds: ['string'] };
const textOrNull: MemberShape = { kinds: ['string', 'null'] };
const count: MemberShape = { kinds: ['number'] };
const countOrNull: MemberShape = { kinds: ['number', 'null'] };
const flag: MemberShape = { kinds: ['boolean'] };
const texts: MemberShape = { kinds: ['array'], items: ['string'] };
const levels: MemberShape = { kinds: ['array'], items: ['number', 'null'] };
const list = (items: Shape): MemberShape => ({ kinds: ['array'], items });
const object = (members: Shape): MemberShape => ({ kinds: ['object'], members });
const orNull = (shape: MemberShape): MemberShape => ({ ...shape, kinds: [...shape.kinds, 'null'] });

export const clipShape = {
  id: text,
  duration_ms: count,
  waveform: levels,
} as const satisfies ShapeOf<ClipSummary>;

export const recorderShape = {
  mode: text,
  phase: text,
  elapsed_ms: count,
  clip: orNull(object(clipShape)),
  audio_backend: text,
  hint: text,
  waveform: levels,
  input_level: count,
  loop_count: count,
  paused: flag,
  snapshot_sequence: count,
  waveform_sequence: count,
  waveform_epoch: count,
  waveform_sample_ms: count,
} as const satisfies ShapeOf<RecorderSnapshot>;

const backgroundShape = {
  id: text,
  take_id: text,
  title: text,
  created_at: count,
  duration_ms: count,
  category: textOrNull,
  tags: { kinds: ['array', 'null'], items: ['string'] },
  session_id: textOrNull,
  metadata_revision: text,
  imported: flag,
  reference_id: { ...text, optional: true },
  reference_round: { ...count, optional: true },
} as const satisfies ShapeOf<BackgroundTake>;

export const takeShape = {
  ...backgroundShape,
  waveform: levels,
  reflection: text,
  reflection_revision: text,
  deleted_at: countOrNull,
} as const satisfies ShapeOf<Take>;

const noteShape = {
  id: text,
  kind: text,
  text,
  take_id: textOrNull,
  author: text,
  revision: text,
  created_at: count,
} as const satisfies ShapeOf<SessionNote>;

const eventShape = {
  created_at: count,
  cursor: text,
  sequence: count,
  take_id: textOrNull,
  type: text,
} as const satisfies ShapeOf<SessionEvent>;

export const sessionShape = {
  id: text,
  session_id: text,
  title: text,
  script: text,
  goal: text,
  shared: flag,
  status: text,
  recording_category: textOrNull,
  recording_tags: texts,
  notes: list(noteShape),
  events: list(eventShape),
  sequence: count,
  created_at: count,
  revision: text,
} as const satisfies ShapeOf<PracticeSession>;

export const memoShape = {
  id: text,
  memo_id: text,
  title: text,
  body: text,
  revision: text,
} as const satisfies ShapeOf<Memo>;

export const presetShape = {
  slot: count,
  name: text,
  category: textOrNull,
  tags: texts,
} as const satisfies ShapeOf<Preset>;

const permissionsShape = {
  enabled: flag,
  library: flag,
  taxonomy_read: flag,
  taxonomy_manage: flag,
  transcript: flag,
} as const satisfies ShapeOf<Permissions>;

const preferencesShape = {
  default_mode: text,
  show_milliseconds: flag,
  show_practice_memo: flag,
  practice_text_dock: text,
  practice_panel_content: text,
  show_recording_presets: flag,
  compact_history: flag,
} as const satisfies ShapeOf<Preferences>;

const referenceShape = {
  take_id: text,
  stage: text,
  round: count,
  rounds: count,
  remaining: count,
  duration_ms: count,
  takes: texts,
  repeat_playback: flag,
  voice: text,
} as const satisfies ShapeOf<ReferenceView>;

const referenceResultShape = {
  take_id: text,
  takes: texts,
  rounds: count,
  status: text,
} as const satisfies ShapeOf<ReferenceResult>;

const comparisonStateShape = {
  active_id: textOrNull,
  queue: texts,
  queue_index: count,
  sequence: flag,
} as const satisfies ShapeOf<ComparisonState>;

const colourMap: MemberShape = { kinds: ['object'], values: ['string'] };

export const studioShape = {
  active_session: textOrNull,
  audio_grants: texts,
  categories: colourMap,
  comparison: texts,
  daily_goal: count,
  language: text,
  memos: list(memoShape),
  permissions: object(permissionsShape),
  preferences: object(preferencesShape),
  presets: list(presetShape),
  recordings: list(takeShape),
  selected_memo: textOrNull,
  selected_preset: countOrNull,
  sessions: list(sessionShape),
  tag_colors: colourMap,
  taxonomy_revision: text,
  theme: text,
  snapshot: object(recorderShape),
  app_version: text,
  settings_generation: count,
  sequence_playing: flag,
  comparison_state: object(comparisonStateShape),
  mcp_config: object({
    mcpServers: object({ tonwick: object({ command: text, args: texts }) }),
  }),
  reference: orNull(object(referenceShape)),
  reference_result: orNull(object(referenceResultShape)),
  background_error: textOrNull,
  background: orNull(object(backgroundShape)),
} as const satisfies ShapeOf<StudioSnapshot>;

export const liveReplyShape = {
  snapshot: object(recorderShape),
  reference: orNull(object(referenceShape)),
  reference_result: orNull(object(referenceResultShape)),
  comparison_state: object(comparisonStateShape),
} as const satisfies ShapeOf<LiveSnapshotReply>;

export const classifyUpdateShape = {
  take_id: text,
  expected_revision: { ...text, optional: true },
  category: { ...textOrNull, optional: true },
  tags: { ...texts, optional: true },
  tags_mode: { ...text, optional: true },
} as const satisfies ShapeOf<ClassifyUpdate>;

export function kindOf(value: unknown): JsonKind {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  const kind = typeof value;
  return kind === 'string' || kind === 'number' || kind === 'boolean' ? kind : 'object';
}

function valueProblems(value: unknown, kinds: readonly JsonKind[], path: string): string[] {
  return kinds.includes(kindOf(value)) ? [] : [`${path}: ${kindOf(value)}, expected ${kinds.join(' or ')}`];
}

function memberProblems(value: unknown, member: MemberShape, path: string): string[] {
  const problems = valueProblems(value, member.kinds, path);
  if (problems.length > 0) return problems;
  if (Array.isArray(value) && member.items) {
    const items = member.items;
    return value.flatMap((element, index) =>
      isKindList(items) ? valueProblems(element, items, `${path}[${index}]`) : shapeProblems(element, items, `${path}[${index}]`),
    );
  }
  if (kindOf(value) !== 'object') return [];
  const entries = Object.entries(value as object);
  const { members, values } = member;
  if (members) return shapeProblems(value, members, path);
  if (values) return entries.flatMap(([name, inner]) => valueProblems(inner, values, `${path}.${name}`));
  return [];
}

function isKindList(items: Shape | readonly JsonKind[]): items is readonly JsonKind[] {
  return Array.isArray(items);
}

/**
 * Where `value` departs from `shape`: a member of another kind, a missing one,
 * or one the shape does not name. Empty when it fits.
 */
export function shapeProblems(value: unknown, shape: Shape, path = '$'): string[] {
  if (kindOf(value) !== 'object') return [`${path}: ${kindOf(value)}, expected object`];
  const record = value as Record<string, unknown>;
  const unknownMembers = Object.keys(record)
    .filter((name) => !Object.hasOwn(shape, name))
    .map((name) => `${path}.${name}: not in the view model`);
  const known = Object.entries(shape).flatMap(([name, member]) => {
    if (!Object.hasOwn(record, name)) return member.optional ? [] : [`${path}.${name}: missing`];
    return memberProblems(record[name], member, `${path}.${name}`);
  });
  return [...unknownMembers, ...known];
}
