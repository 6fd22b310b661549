import { describe, expect, it } from 'vitest';
import { LABEL_SPACING, currentHertz, pitchChart, pitchCursor, timeWindow, type ShownPitch } from './pitch-chart';
import type { PitchPoint } from './pitch-data';

const nothing: ShownPitch = { kind: 'empty' };
const loading: ShownPitch = { kind: 'loading' };
const live = (points: PitchPoint[], current_hertz: number | null = null): ShownPitch => ({
  kind: 'live',
  frame: { epoch: 1, sequence: 1, active: true, current_hertz, points },
});
const take = (duration: number, points: PitchPoint[]): ShownPitch => ({ kind: 'take', contour: { take_id: 't', duration, points } });
const at = (seconds: number, hertz: number | null): PitchPoint => ({ seconds, hertz });

// 369 × 120: a plot 300 px wide from x 65 and 100 px high from y 5.
const size = { width: 369, height: 120 };

describe('timeWindow', () => {
  it.each([
    ['nothing shown', nothing, 0, 8],
    ['live data without points', live([]), 0, 8],
    ['live data within the first 8 s', live([at(3, 200)]), 0, 8],
    ['live data later on: the last 8 s', live([at(12, 200), at(12.5, null)]), 4.5, 12.5],
    ['a take: all of it', take(3.2, [at(0, 200)]), 0, 3.2],
  ])('%s', (_, shown, start, end) => {
    expect(timeWindow(shown)).toEqual({ start, end });
  });
});

describe('pitchChart', () => {
  it('without a voiced point spans notes 45 to 63 with the octaves marked', () => {
    const chart = pitchChart(take(2, [at(0, null)]), size);
    expect(chart.grid.map((line) => line.note)).toEqual(Array.from({ length: 19 }, (_, index) => 45 + index));
    expect(chart.grid.filter((line) => line.octave).map((line) => line.note)).toEqual([48, 60]);
    expect(chart.grid[0].y).toBeCloseTo(105);
    expect(chart.grid.at(-1)?.y).toBeCloseTo(5);
    expect(chart.voiced).toBe(false);
    expect(chart.trace).toBe('');
  });

  it.each([
    // 18 notes over 100 px: every label fits, octaves first, then the ends, then thirds.
    [120, [48, 60, 45, 63, 51, 54, 57]],
    // Over 60 px three notes are 10 px apart: the ends and most thirds give way.
    [80, [48, 60, 54]],
  ])('in a chart %d px high labels notes %j, each at least 14 px from the others', (height, notes) => {
    const { labels } = pitchChart({ kind: 'empty' }, { width: 369, height });
    expect(labels.map((label) => label.note)).toEqual(notes);
    for (const label of labels) {
      for (const other of labels) if (other !== label) expect(Math.abs(other.y - label.y)).toBeGreaterThanOrEqual(LABEL_SPACING - 1e-9);
    }
  });

  it('names each label by note and rounded hertz, octaves in bold', () => {
    const { labels } = pitchChart({ kind: 'empty' }, size);
    expect(labels.slice(0, 3).map(({ text, octave }) => [text, octave])).toEqual([
      ['C3 · 131', true],
      ['C4 · 262', true],
      ['A2 · 110', false],
    ]);
    expect(labels[0].y).toBeCloseTo(5 + (1 - 3 / 18) * 100 + 3);
  });

  it('breaks the trace at an unvoiced point and dots every voiced one', () => {
    // 220 and 440 Hz are notes 57 and 69: the chart spans 54 to 72.
    const chart = pitchChart(take(2, [at(0, 220), at(0.5, 220), at(1, null), at(1.5, 440)]), size);
    expect(chart.trace).toBe('M65 88.33 L140 88.33 M290 21.67');
    expect(chart.dots).toEqual([
      { x: 65, y: 88.33 },
      { x: 140, y: 88.33 },
      { x: 290, y: 21.67 },
    ]);
    expect(chart.voiced).toBe(true);
  });

  it('keeps points beyond the window on its edge', () => {
    const chart = pitchChart(take(1, [at(0.5, 220), at(3, 220)]), size);
    expect(chart.dots.map((dot) => dot.x)).toEqual([215, 365]);
  });

  it.each([
    ['a take with a cursor', take(2, []), 1000, { x: 215, top: 4, bottom: 105 }],
    ['a take without one', take(2, []), null, null],
    ['live data', live([]), 1000, null],
  ])('draws the cursor for %s', (_, shown, cursorMs, cursor) => {
    expect(pitchCursor(shown, size, cursorMs)).toEqual(cursor);
  });

  it('labels the window with one decimal at both ends of the plot', () => {
    const chart = pitchChart(live([at(9.25, 200)]), size);
    expect(chart.times).toEqual({ left: 65, y: 118, start: '1.3s', end: '9.3s' });
    expect(chart.gridRight).toBe(365);
  });

  it('never draws a plot smaller than a pixel', () => {
    const chart = pitchChart(take(1, [at(0.5, 220)]), { width: 10, height: 10 });
    expect(chart.dots[0].x).toBe(65.5);
    expect(chart.grid[0].y).toBeCloseTo(6);
  });
});

describe('currentHertz', () => {
  const contour = take(2, [at(0, 200), at(0.5, null), at(1, 300)]);
  it.each([
    ['live data: the frame’s current pitch', live([at(0, 100)], 247.5), null, 247.5],
    ['live data without a current pitch', live([at(0, 100)]), null, null],
    ['a take at its cursor', contour, 1200, 300],
    ['a take on an unvoiced point', contour, 700, null],
    ['a take exactly on a point', contour, 1000, 300],
    ['a take before its first point', take(2, [at(0.5, 200)]), 100, null],
    ['a take without a cursor', contour, null, null],
    ['nothing shown', loading, 500, null],
  ])('%s', (_, shown, cursorMs, hertz) => {
    expect(currentHertz(shown, cursorMs)).toBe(hertz);
  });
});
