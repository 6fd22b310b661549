// The program's studio view as the pages read it. The library keeps its
// records (takes, sessions, memos, presets) as the file holds them, and a file
// written by hand or by another program may give any member any kind. Each
// member is read by its kind only: one of an unexpected kind reads as unknown
// (a time, a duration, a category or a session as null, a text as empty, a
// list as empty or without its elements of other kinds), never guessed from
// what it holds, and the file keeps it as it is. A record the
// page cannot address (not an object, a take or session without a text id, a
// preset without a slot number) is left out of the view.
//
// A record that fits is the very object the reply brought, and a record read
// once reads as the same object again, so that the view's sharing of
// unchanged parts (view-sharing.ts) holds for the records read here too.
import type {
  BackgroundTake,
  Memo,
  NoteKind,
  PracticeSession,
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

const text: MemberReader<string> = (value) => (isText(value) ? value : '');
const textOrNull: MemberReader<string | null> = (value) => (isText(value) ? value : null);
const numberOrNull: MemberReader<number | null> = (value) => (isNumber(value) ? value : null);
const flag: MemberReader<boolean> = (value) => value === true;
const optionalText: MemberReader<string | undefined> = (value) => (isText(value) ? value : undefined);
const optionalNumber: MemberReader<number | undefined> = (value) => (isNumber(value) ? value : undefined);

function oneOf<V extends string>(names: readonly V[]): MemberReader<V | null> {
  return (value) => names.find((name) => name === value) ?? null;
}

/** The elements that `read` keeps; the list itself when it keeps each as it is. */
function readList<V>(value: unknown, read: (element: unknown) => V | undefined): readonly V[] {
  if (!Array.isArray(value)) return Object.freeze([]);
  const kept = value.map(read).filter((element): element is V => element !== undefined);
  return kept.length === value.length && kept.every((element, index) => element === value[index])
    ? (value as readonly V[])
    : Object.freeze(kept);
}

/** A reader of lists of records that gives the same list again for a list it read before. */
function listReader<V>(read: (element: unknown) => V | undefined): MemberReader<readonly V[]> {
  const readBefore = new WeakMap<object, readonly V[]>();
  return (value) => {
    if (!Array.isArray(value)) return readList(value, read);
    const list = readBefore.get(value) ?? readList(value, read);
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
  value === null || value === undefined ? null : isNumber(value) ? value : 'unknown';

function isRecord(value: unknown): value is Readonly<Record<string, unknown>> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * A reader of records of one kind: undefined for a value that `addressable`
 * refuses, else the record with each member read. The reply's own object when
 * every member fits and it has no other; the same object for the same record.
 */
function recordReader<T extends object>(
  readers: RecordReaders<T>,
  addressable: (record: Readonly<Record<string, unknown>>) => boolean,
): (value: unknown) => T | undefined {
  const readBefore = new WeakMap<object, T>();
  const names = Object.keys(readers) as (keyof T & string)[];
  return (value) => {
    if (!isRecord(value) || !addressable(value)) return undefined;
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

const withTextId = (record: Readonly<Record<string, unknown>>) => isText(record.id);

const backgroundReaders: RecordReaders<BackgroundTake> = {
  id: text,
  take_id: text,
  title: text,
  created_at: numberOrNull,
  duration_ms: numberOrNull,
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
    created_at: numberOrNull,
  },
  withTextId,
);

const readEvent = recordReader<SessionEvent>(
  { created_at: numberOrNull, cursor: text, sequence: numberOrNull, take_id: textOrNull, type: text },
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
    notes: listReader(readNote),
    events: listReader(readEvent),
    sequence: numberOrNull,
    created_at: numberOrNull,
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

const readTakes = listReader(readTake);
const readSessions = listReader(readSession);
const readMemos = listReader(readMemo);
const readPresets = listReader(readPreset);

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
  };
  const same = (['recordings', 'sessions', 'memos', 'presets', 'background'] as const).every((name) => read[name] === reply[name]);
  const view = same ? reply : Object.freeze(read);
  viewsRead.set(reply, view);
  return view;
}
