// The pitch replies of the program, checked before anything draws them: a
// live frame of the recorder or the pitch monitor, and the contour of a take.
// Anything else counts as the failure "pitch_invalid".

export const PITCH_INVALID = 'pitch_invalid';

/** The lowest and highest frequency a voiced point may have, in hertz. */
export const MIN_HERTZ = 60;
export const MAX_HERTZ = 800;
export const MAX_LIVE_POINTS = 100;
export const MAX_TAKE_POINTS = 600;

export interface PitchPoint {
  readonly seconds: number;
  /** Null where no pitch was found. */
  readonly hertz: number | null;
}

export interface LivePitch {
  readonly epoch: number;
  readonly sequence: number;
  readonly active: boolean;
  readonly current_hertz: number | null;
  readonly points: readonly PitchPoint[];
}

export interface PitchContour {
  readonly take_id: string;
  readonly duration: number;
  readonly points: readonly PitchPoint[];
}

function invalid(): never {
  throw new Error(PITCH_INVALID);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && Number(value) >= 0;

function isHertz(value: unknown): value is number | null {
  return value === null || (typeof value === 'number' && value >= MIN_HERTZ && value <= MAX_HERTZ);
}

/** The points of a reply: at most `most`, seconds rising strictly from 0 or later. */
export function readPoints(value: unknown, most: number): PitchPoint[] {
  if (!Array.isArray(value) || value.length > most) invalid();
  let previous = -Infinity;
  return value.map((point: unknown) => {
    if (!isRecord(point)) invalid();
    const { seconds, hertz } = point;
    if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0 || seconds <= previous) invalid();
    if (!isHertz(hertz)) invalid();
    previous = seconds;
    return { seconds, hertz };
  });
}

/** A live frame ("voice_pitch_live", "voice_pitch_monitor_live", "set_voice_pitch_monitor"). */
export function readLivePitch(value: unknown): LivePitch {
  if (!isRecord(value)) invalid();
  const { epoch, sequence, active, current_hertz } = value;
  if (!isCount(epoch) || !isCount(sequence) || typeof active !== 'boolean' || !isHertz(current_hertz)) invalid();
  return { epoch, sequence, active, current_hertz, points: readPoints(value.points, MAX_LIVE_POINTS) };
}

/** The contour "analyze_voice_pitch" answered for the take `takeId`. */
export function readPitchContour(value: unknown, takeId: string): PitchContour {
  if (!isRecord(value)) invalid();
  const { take_id, duration } = value;
  if (take_id !== takeId || typeof duration !== 'number' || !Number.isFinite(duration) || duration <= 0) invalid();
  return { take_id, duration, points: readPoints(value.points, MAX_TAKE_POINTS) };
}

/** Frames come in order: a later epoch, or the same epoch with a sequence not below the last. */
export function acceptsFrame(last: Pick<LivePitch, 'epoch' | 'sequence'> | null, frame: LivePitch): boolean {
  if (last === null || frame.epoch > last.epoch) return true;
  return frame.epoch === last.epoch && frame.sequence >= last.sequence;
}
