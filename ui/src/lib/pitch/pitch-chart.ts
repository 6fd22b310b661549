// The drawing of the voice pitch chart, in pixels of the chart's measured box:
// note grid with labels on the left, the trace over time, the playback cursor
// and the time labels below.
import type { LivePitch, PitchContour, PitchPoint } from './pitch-data';
import { hertzOf, noteName, noteOf, noteRange } from './pitch-scale';

/** What the chart shows: the state of its own loading, or the pitch monitor's frame. */
export type ShownPitch =
  | { readonly kind: 'empty' }
  | { readonly kind: 'loading' }
  | { readonly kind: 'error' }
  | { readonly kind: 'live'; readonly frame: LivePitch }
  | { readonly kind: 'take'; readonly contour: PitchContour };

export interface ChartSize {
  readonly width: number;
  readonly height: number;
}

/** The size drawn until the chart's box has been measured. */
export const UNMEASURED_SIZE: ChartSize = { width: 300, height: 120 };

/** The seconds that live data scrolls through. */
const LIVE_WINDOW_SECONDS = 8;
const PLOT_LEFT = 65;
const PLOT_TOP = 5;
const LABEL_RIGHT = 60;
/** Labels closer than this (in y) to a label already placed are left out. */
export const LABEL_SPACING = 14;

export interface GridLine {
  readonly note: number;
  readonly y: number;
  readonly octave: boolean;
}

export interface NoteLabel {
  readonly note: number;
  /** The baseline: 3 px below the note's line. */
  readonly y: number;
  readonly text: string;
  readonly octave: boolean;
}

export interface PitchChart {
  readonly width: number;
  readonly height: number;
  readonly gridRight: number;
  readonly labelRight: number;
  readonly grid: readonly GridLine[];
  readonly labels: readonly NoteLabel[];
  /** The trace's path; an unvoiced point starts a new segment. */
  readonly trace: string;
  readonly dots: readonly { readonly x: number; readonly y: number }[];
  readonly times: { readonly left: number; readonly y: number; readonly start: string; readonly end: string };
  /** Whether any point has a pitch. */
  readonly voiced: boolean;
}

export function pointsOf(shown: ShownPitch): readonly PitchPoint[] {
  if (shown.kind === 'live') return shown.frame.points;
  if (shown.kind === 'take') return shown.contour.points;
  return [];
}

/** The seconds the chart spans: the last 8 s of live data, a whole take, else 0 to 8. */
export function timeWindow(shown: ShownPitch): { start: number; end: number } {
  if (shown.kind === 'take') return { start: 0, end: shown.contour.duration };
  if (shown.kind !== 'live') return { start: 0, end: LIVE_WINDOW_SECONDS };
  const end = Math.max(LIVE_WINDOW_SECONDS, shown.frame.points.at(-1)?.seconds ?? 0);
  return { start: Math.max(0, end - LIVE_WINDOW_SECONDS), end };
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));
const twoDecimals = (value: number) => Math.round(value * 100) / 100;

/** Octaves first, then the chart's ends, then every third note, each kept only with room around it. */
function noteLabels(lower: number, upper: number, y: (note: number) => number): NoteLabel[] {
  const notes = Array.from({ length: upper - lower + 1 }, (_, index) => lower + index);
  const octaves = notes.filter((note) => note % 12 === 0);
  const ends = [lower, upper].filter((note) => note % 12 !== 0);
  const thirds = notes.filter((note) => note % 3 === 0 && note % 12 !== 0 && note !== lower && note !== upper);
  const kept: number[] = [];
  for (const note of [...octaves, ...ends, ...thirds]) {
    if (kept.every((other) => Math.abs(y(other) - y(note)) >= LABEL_SPACING)) kept.push(note);
  }
  return kept.map((note) => ({
    note,
    y: y(note) + 3,
    text: `${noteName(note)} · ${Math.round(hertzOf(note))}`,
    octave: note % 12 === 0,
  }));
}

function tracePath(points: readonly { x: number; y: number }[][]): string {
  return points
    .map((segment) => segment.map((point, index) => `${index === 0 ? 'M' : 'L'}${point.x} ${point.y}`).join(' '))
    .join(' ');
}

/** The voiced runs of points, each run a segment of the trace. */
function segments(points: readonly PitchPoint[], place: (point: PitchPoint & { hertz: number }) => { x: number; y: number }) {
  const runs: { x: number; y: number }[][] = [];
  let run: { x: number; y: number }[] = [];
  for (const point of points) {
    if (point.hertz === null) {
      if (run.length) runs.push(run);
      run = [];
    } else {
      run.push(place({ seconds: point.seconds, hertz: point.hertz }));
    }
  }
  if (run.length) runs.push(run);
  return runs;
}

const plotHeightOf = (size: ChartSize) => Math.max(1, size.height - 20);

/** The x of a moment in seconds: the window spread over the plot, clamped to it. */
function timeAxis(shown: ShownPitch, size: ChartSize): (seconds: number) => number {
  const plotWidth = Math.max(1, size.width - 69);
  const { start, end } = timeWindow(shown);
  return (seconds) => PLOT_LEFT + clamp01((seconds - start) / (end - start)) * plotWidth;
}

export function pitchChart(shown: ShownPitch, size: ChartSize): PitchChart {
  const { width, height } = size;
  const plotHeight = plotHeightOf(size);
  const points = pointsOf(shown);
  const { lower, upper } = noteRange(points);
  const { start, end } = timeWindow(shown);
  const x = timeAxis(shown, size);
  const y = (note: number) => PLOT_TOP + (1 - (note - lower) / (upper - lower)) * plotHeight;

  const grid = Array.from({ length: upper - lower + 1 }, (_, index) => {
    const note = lower + index;
    return { note, y: y(note), octave: note % 12 === 0 };
  });
  const runs = segments(points, (point) => ({ x: twoDecimals(x(point.seconds)), y: twoDecimals(y(noteOf(point.hertz))) }));
  return {
    width,
    height,
    gridRight: width - 4,
    labelRight: LABEL_RIGHT,
    grid,
    labels: noteLabels(lower, upper, y),
    trace: tracePath(runs),
    dots: runs.flat(),
    times: { left: PLOT_LEFT, y: height - 2, start: `${start.toFixed(1)}s`, end: `${end.toFixed(1)}s` },
    voiced: runs.length > 0,
  };
}

/** The playback cursor over a take's data, apart from the chart so that it moves alone. */
export function pitchCursor(shown: ShownPitch, size: ChartSize, cursorMs: number | null) {
  if (shown.kind !== 'take' || cursorMs === null) return null;
  return { x: timeAxis(shown, size)(cursorMs / 1000), top: 4, bottom: plotHeightOf(size) + 5 };
}

/** The pitch the readout names: the live frame's, or a take's at the cursor; null when none. */
export function currentHertz(shown: ShownPitch, cursorMs: number | null): number | null {
  if (shown.kind === 'live') return shown.frame.current_hertz;
  if (shown.kind !== 'take' || cursorMs === null) return null;
  const seconds = cursorMs / 1000;
  return shown.contour.points.findLast((point) => point.seconds <= seconds)?.hertz ?? null;
}
