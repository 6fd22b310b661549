// Notes and frequencies: MIDI note numbers (69 is A4 at 440 Hz) and their names.
import type { PitchPoint } from './pitch-data';

const NOTE_NAMES = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'] as const;

export function noteOf(hertz: number): number {
  return 69 + 12 * Math.log2(hertz / 440);
}

export function hertzOf(note: number): number {
  return 440 * 2 ** ((note - 69) / 12);
}

/** The name of the nearest whole note with its octave: 60 is "C4". */
export function noteName(note: number): string {
  const whole = Math.round(note);
  return NOTE_NAMES[((whole % 12) + 12) % 12] + String(Math.floor(whole / 12) - 1);
}

export interface NoteRange {
  /** The lowest and highest voiced note (48 and 60 without a voiced point). */
  readonly lo: number;
  readonly hi: number;
  /** The chart's bottom and top notes, multiples of 3. */
  readonly lower: number;
  readonly upper: number;
}

/** The notes the chart spans: the voiced points with room around them, at least an octave. */
export function noteRange(points: readonly PitchPoint[]): NoteRange {
  const notes = points.flatMap((point) => (point.hertz === null ? [] : [noteOf(point.hertz)]));
  const lo = notes.length ? Math.min(...notes) : 48;
  const hi = notes.length ? Math.max(...notes) : 60;
  const centre = (lo + hi) / 2;
  const span = Math.max(12, hi - lo + 4);
  return {
    lo,
    hi,
    lower: Math.floor((centre - span / 2) / 3) * 3,
    upper: Math.ceil((centre + span / 2) / 3) * 3,
  };
}
