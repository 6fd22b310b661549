// The program's studio view as the pages read it. The library keeps its
// records (takes, sessions, memos, presets) as the file holds them, and a file
// written by hand or by another program may give any member any kind. Each
// member is read by its kind only: one of an unexpected kind reads as unknown
// (a time, a duration, a category or a session as null, a text as empty, a
// list as empty or without its elements of other kinds), never guessed from
// what it holds, and the file keeps it as it is. So does a number out of its
// range: a time that no Date holds, a duration that is negative or beyond the
// whole numbers the page computes with exactly. A preference the pages do not
// know reads as its default. A record the page cannot address is left out of
// the view: one that is not an object, a take, session, memo or note without
// a text id or with the empty one (the pages' state means "none" by it), a
// preset without a slot number, and a record whose id or slot an earlier
// record of its list has (every address of it reaches that earlier one).
//
// A record that fits is the very object the reply brought, and a record read
// once reads as the same object again, so that the view's sharing of
// unchanged parts (view-sharing.ts) holds for the records read here too.
import { isDate } from './date-text';
import type {
  BackgroundTake,
  Dock,
  Memo,
  Mode,
  NoteKind,
  PanelContent,
  PracticeSession,
  Preferences,
  Preset,
  SessionEvent,
  SessionNote,
  SessionStatus,
  StudioSnapshot,
  Take,
} from './view-model';

/** Reads one member's value; `undefined` leaves an optional member out. */
type MemberReader<V> = (value: unknown) => V;
type RecordReaders<T> = { readonly [K in keyof Required<T>]: MemberReader<T[K]> };

const isText = (value: unknown): value is string => typeof value === 'string';
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** A duration the page computes with exactly: 0 to 2^53 - 1 milliseconds, the longest the program uses too. */
const isDuration = (value: unknown): value is number => isNumber(value) && value >= 0 && value <= Number.MAX_SAFE_INTEGER;

const text: MemberReader<string> = (value) => (isText(value) ? value : '');
const textOrNull: MemberReader<string | null> = (value) => (isText(value) ? value : null);
const numberOrNull: MemberReader<number | null> = (value) => (isNumber(value) ? value : null);
const dateOrNull: MemberReader<number | null> = (value) => (isDate(value) ? value : null);
const durationOrNull: MemberReader<number | null> = (value) => (isDuration(value) ? value : null);
const flag: MemberReader<boolean> = (value) => value === true;
const optionalText: MemberReader<string | undefined> = (value) => (isText(value) ? value : undefined);
const optionalNumber: MemberReader<number | undefined> = (value) => (isNumber(value) ? value : undefined);

function oneOf<V extends string>(names: readonly V[]): MemberReader<V | null> {
  return (value) => names.find((name) => name === value) ?? null;
}

function oneOfOr<V extends string>(names: readonly V[], fallback: V): MemberReader<V> {
  return (value) => names.find((name) => name === value) ?? fallback;
}

const flagOr =
  (fallback: boolean): MemberReader<boolean> =>
  (value) =>
    typeof value === 'boolean' ? value : fallback;

/** The elements that `read` keeps; the list itself when it keeps each as it is. */
function readList<V>(value: unknown, read: (element: unknown) => V | undefined): readonly V[] {
  if (!Array.isArray(value)) return Object.freeze([]);
  const kept = value.map(read).filter((element): element is V => element !== undefined);
  return sameElements(kept, value) ? (value as readonly V[]) : Object.freeze(kept);
}

function sameElements(kept: readonly unknown[], list: readonly unknown[]): boolean {
  return kept.length === list.length && kept.every((element, index) => element === list[index]);
}

/** The records of a list without those whose address an earlier one has. */
function firstOfEachAddress<V>(records: readonly V[], addressOf: (record: V) => unknown): readonly V[] {
  const taken = new Set<unknown>();
  const kept = records.filter((record) => {
    const address = addressOf(record);
    if (taken.has(address)) return false;
    taken.add(address);
    return true;
  });
  return kept.length === records.length ? records : Object.freeze(kept);
}

/**
 * A reader of lists of records, each kept once by its `addressOf` when it has
 * one, that gives the same list again for a list it read before.
 */
function listReader<V>(read: (element: unknown) => V | undefined, addressOf?: (record: V) => unknown): MemberReader<readonly V[]> {
  const readBefore = new WeakMap<object, readonly V[]>();
  const readAll = (value: unknown) => {
    const list = readList(value, read);
    return addressOf ? firstOfEachAddress(list, addressOf) : list;
  };
  return (value) => {
    if (!Array.isArray(value)) return readAll(value);
    const list = readBefore.get(value) ?? readAll(value);
    readBefore.set(value, list);
    return list;
  };
}

const texts: MemberReader<readonly string[]> = (value) => readList(value, optionalText);
const textsOrNull: MemberReader<readonly string[] | null> = (value) => (Array.isArray(value) ? texts(value) : null);
/** A waveform's level that is not a finite number is null, as the program sends it. */
const levels: MemberReader<readonly (number | null)[]> = (value) => readList(value, numberOrNull);

/** A Trash mark that is not a time still puts the take in the Trash, as the library does. */
const trashMark: MemberReader<number | 'unknown' | null> = (value) =>
  value === null || value === undefined ? null : isDate(value) ? value : 'unknown';

function isRecord(value: unknown): value is Readonly<Record<string, unknown>> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * A reader of records of one kind: undefined for a value that `addressable`
 * refuses, else the record with each member read.
 */
function recordReader<T extends object>(
  readers: RecordReaders<T>,
  addressable: (record: Readonly<Record<string, unknown>>) => boolean,
): (value: unknown) => T | undefined {
  const readMembers = membersReader(readers);
  return (value) => (isRecord(value) && addressable(value) ? readMembers(value) : undefined);
}

/**
 * A record with each member read: the reply's own object when every member
 * fits and it has no other; the same object for the same record.
 */
function membersReader<T extends object>(readers: RecordReaders<T>): (value: Readonly<Record<string, unknown>>) => T {
  const readBefore = new WeakMap<object, T>();
  const names = Object.keys(readers) as (keyof T & string)[];
  return (value) => {
    const known = readBefore.get(value);
    if (known) return known;
    const read: Record<string, unknown> = {};
    let same = Object.keys(value).every((name) => Object.hasOwn(readers, name));
    for (const name of names) {
      const member = (readers[name] as MemberReader<unknown>)(value[name]);
      if (member !== undefined) read[name] = member;
      same &&= member === value[name] && (member !== undefined || !Object.hasOwn(value, name));
    }
    const result = (same ? value : Object.freeze(read)) as T;
    readBefore.set(value, result);
    return result;
  };
}

const withTextId = (record: Readonly<Record<string, unknown>>) => isText(record.id) && record.id !== '';
const idOf = (record: { readonly id: string }) => record.id;

const backgroundReaders: RecordReaders<BackgroundTake> = {
  id: text,
  take_id: text,
  title: text,
  created_at: dateOrNull,
  duration_ms: durationOrNull,
  category: textOrNull,
  tags: textsOrNull,
  session_id: textOrNull,
  metadata_revision: text,
  imported: flag,
  reference_id: optionalText,
  reference_round: optionalNumber,
};

export const readTake = recordReader<Take>(
  {
    ...backgroundReaders,
    waveform: levels,
    reflection: text,
    reflection_revision: text,
    deleted_at: trashMark,
  },
  withTextId,
);

const readBackground = recordReader<BackgroundTake>(backgroundReaders, withTextId);

const readNote = recordReader<SessionNote>(
  {
    id: text,
    kind: oneOf<NoteKind>(['reflection', 'suggestion']),
    text,
    take_id: textOrNull,
    author: text,
    revision: text,
    created_at: dateOrNull,
  },
  withTextId,
);

const readEvent = recordReader<SessionEvent>(
  { created_at: dateOrNull, cursor: text, sequence: numberOrNull, take_id: textOrNull, type: text },
  () => true,
);

export const readSession = recordReader<PracticeSession>(
  {
    id: text,
    session_id: text,
    title: text,
    script: text,
    goal: text,
    shared: flag,
    status: oneOf<SessionStatus>(['active', 'ended']),
    recording_category: textOrNull,
    recording_tags: texts,
    notes: listReader(readNote, idOf),
    events: listReader(readEvent),
    sequence: numberOrNull,
    created_at: dateOrNull,
    revision: text,
  },
  withTextId,
);

export const readMemo = recordReader<Memo>(
  { id: text, memo_id: text, title: text, body: text, revision: text },
  withTextId,
);

export const readPreset = recordReader<Preset>(
  { slot: (value) => (isNumber(value) ? value : 0), name: text, category: textOrNull, tags: texts },
  (record) => isNumber(record.slot),
);

const modes: readonly Mode[] = ['hold_loop', 'continuous', 'reference'];
const docks: readonly Dock[] = ['top', 'left', 'right', 'bottom'];
const panelContents: readonly PanelContent[] = ['memo', 'pitch', 'both'];

const readPreferenceMembers = membersReader<Preferences>({
  default_mode: oneOfOr(modes, 'hold_loop'),
  show_milliseconds: flagOr(false),
  show_practice_memo: flagOr(true),
  practice_text_dock: oneOfOr(docks, 'top'),
  practice_panel_content: oneOfOr(panelContents, 'both'),
  show_recording_presets: flagOr(true),
  compact_history: flagOr(false),
});
const noMembers = Object.freeze({});

/**
 * The preferences, each one the pages do not know as its default: so an
 * unknown default mode is hold-and-loop, as the program starts the recorder.
 */
export function readPreferences(value: unknown): Preferences {
  return readPreferenceMembers(isRecord(value) ? value : noMembers);
}

const readTakes = listReader(readTake, idOf);
const readSessions = listReader(readSession, idOf);
const readMemos = listReader(readMemo, idOf);
const readPresets = listReader(readPreset, (preset) => preset.slot);

const viewsRead = new WeakMap<object, StudioSnapshot>();

/**
 * The studio view of a reply ("overview", a recorder action's reply, an
 * operation's view): its records read as above, the rest as the program sent it.
 */
export function readStudioView(reply: StudioSnapshot): StudioSnapshot {
  const known = viewsRead.get(reply);
  if (known) return known;
  const read: StudioSnapshot = {
    ...reply,
    recordings: readTakes(reply.recordings),
    sessions: readSessions(reply.sessions),
    memos: readMemos(reply.memos),
    presets: readPresets(reply.presets),
    background: readBackground(reply.background) ?? null,
    preferences: readPreferences(reply.preferences),
  };
  const same = (['recordings', 'sessions', 'memos', 'presets', 'background', 'preferences'] as const).every(
    (name) => read[name] === reply[name],
  );
  const view = same ? reply : Object.freeze(read);
  viewsRead.set(reply, view);
  return view;
}
