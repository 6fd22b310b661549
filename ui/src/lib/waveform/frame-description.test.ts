import { describe, expect, it } from 'vitest';
import { barShape, easedToward } from './bar-geometry';
import {
  blankFrame,
  describeBars,
  describeLiveStrip,
  describeProgress,
  forgetFrame,
  NO_CLIP,
  sameFrame,
  UNPLAYED_OPACITY,
  type FrameCanvas,
  type FrameColours,
  type FrameDescription,
} from './frame-description';
import { BAR_COUNT } from './resample';

function canvasOf(width = 480, height = 40, ratio = 1): FrameCanvas {
  const deviceWidth = Math.max(1, Math.round(width * ratio));
  const deviceHeight = Math.max(1, Math.round(height * ratio));
  return { width, height, ratio, deviceWidth, deviceHeight, shape: barShape(width) };
}

const colours: FrameColours = { bar: '#d13b3b', muted: '#8a8a8a', ink: '#171717' };
const levels = { level: (n: number) => (n <= 0 ? 0 : ((n * 37) % 11) / 10) };
const values = Array.from({ length: BAR_COUNT }, (_, i) => ((i * 13) % 7) / 7);
// At 480 CSS px the pitch is 5 px: one device pixel at ratio 1 is a fifth of a slot.
const slotPerPixel = 1 / 5;
const onePixelOf480 = 1 / 480;

type Fill = (frame: FrameDescription) => void;

const strip =
  (edge: number, canvas = canvasOf(), source = levels, palette = colours): Fill =>
  (frame) =>
    describeLiveStrip(frame, canvas, palette, edge, source);
const progress =
  (fraction: number, canvas = canvasOf(), palette = colours, mode: 'idle' | 'playing' = 'playing'): Fill =>
  (frame) =>
    describeProgress(frame, canvas, mode, palette, values, fraction);
const bars =
  (shown: readonly number[], canvas = canvasOf(), mode: 'idle' | 'playing' = 'idle'): Fill =>
  (frame) =>
    describeBars(frame, canvas, mode, colours, shown);

function described(fill: Fill): FrameDescription {
  const frame = blankFrame();
  fill(frame);
  return frame;
}

/** The values shown after `frames` eased frames of 16.7 ms from 0 toward `values`. */
function easedFor(frames: number): number[] {
  let shown = new Array<number>(BAR_COUNT).fill(0);
  for (let k = 0; k < frames; k++) shown = shown.map((value, i) => easedToward(value, values[i], 16.7));
  return shown;
}

describe('sameFrame', () => {
  it.each<{ name: string; a: Fill; b: Fill; same: boolean }>([
    { name: 'a stalled live strip', a: strip(120.3), b: strip(120.3), same: true },
    { name: 'a live strip moved by a twentieth of a device pixel', a: strip(120.3), b: strip(120.3 + slotPerPixel / 20), same: true },
    { name: 'a live strip moved by an eighth of a device pixel', a: strip(120.3), b: strip(120.3 + slotPerPixel / 8), same: false },
    { name: 'a live strip moved by a device pixel', a: strip(120.3), b: strip(120.3 + slotPerPixel), same: false },
    { name: 'a live strip moved on to the next level', a: strip(120.3), b: strip(121.3), same: false },
    {
      name: 'a live strip whose newest level changed',
      a: strip(120.3),
      b: strip(120.3, canvasOf(), { level: (n) => (n === 120 ? 0.95 : levels.level(n)) }),
      same: false,
    },
    {
      name: 'a sub-pixel move at ratio 1 that is visible at ratio 2 (ratio 1)',
      a: strip(120.3),
      b: strip(120.3 + slotPerPixel / 24),
      same: true,
    },
    {
      name: 'a sub-pixel move at ratio 1 that is visible at ratio 2 (ratio 2)',
      a: strip(120.3, canvasOf(480, 40, 2)),
      b: strip(120.3 + slotPerPixel / 24, canvasOf(480, 40, 2)),
      same: false,
    },
    { name: 'a paused played part', a: progress(0.5), b: progress(0.5), same: true },
    { name: 'a played part grown by 0.4 device pixel', a: progress(0.5), b: progress(0.5 + 0.4 * onePixelOf480), same: true },
    { name: 'a played part grown by a device pixel', a: progress(0.5), b: progress(0.5 + onePixelOf480), same: false },
    {
      name: 'a played part grown by 0.4 CSS pixel at ratio 2',
      a: progress(0.5, canvasOf(480, 40, 2)),
      b: progress(0.5 + 0.4 * onePixelOf480, canvasOf(480, 40, 2)),
      same: false,
    },
    { name: 'a played part of 0.2 device pixel, which paints nothing', a: progress(0), b: progress(0.2 * onePixelOf480), same: true },
    { name: 'a played part starting again in a loop', a: progress(0.99), b: progress(0.01), same: false },
    { name: 'easing that has converged', a: bars(easedFor(60), canvasOf(480, 40, 2)), b: bars(easedFor(61), canvasOf(480, 40, 2)), same: true },
    { name: 'easing that has converged onto its target', a: bars(easedFor(60)), b: bars(values), same: true },
    { name: 'easing under way', a: bars(easedFor(3)), b: bars(easedFor(4)), same: false },
    { name: 'another bar colour', a: strip(120.3), b: strip(120.3, canvasOf(), levels, { ...colours, bar: '#ff5555' }), same: false },
    { name: 'another ink colour', a: progress(0.5), b: progress(0.5, canvasOf(), { ...colours, ink: '#f5f5f5' }), same: false },
    { name: 'another muted colour', a: progress(0), b: progress(0, canvasOf(), { ...colours, muted: '#666666' }), same: false },
    { name: 'a wider canvas', a: progress(0.5), b: progress(0.5, canvasOf(481)), same: false },
    { name: 'a taller canvas', a: bars(values), b: bars(values, canvasOf(480, 41)), same: false },
    { name: 'another pixel ratio', a: bars(values), b: bars(values, canvasOf(480, 40, 2)), same: false },
    {
      name: 'another pixel ratio on a backing store of the same size',
      a: bars(values, canvasOf(480, 40, 1)),
      b: bars(values, canvasOf(480, 40, 1.001)),
      same: false,
    },
    { name: 'another mode with the same bars', a: bars(values, canvasOf(), 'idle'), b: bars(values, canvasOf(), 'playing'), same: false },
    { name: 'the resting shape and the unplayed clip', a: bars(values), b: progress(0, canvasOf(), colours, 'idle'), same: false },
  ])('$name: $same', ({ a, b, same }) => {
    expect(sameFrame(described(a), described(b))).toBe(same);
    expect(sameFrame(described(b), described(a))).toBe(same);
  });

  it('never calls a frame that stands for no pixels the same', () => {
    const frame = described(bars(values));
    const drawn = described(bars(values));
    forgetFrame(drawn);
    expect(sameFrame(frame, drawn)).toBe(false);
    expect(sameFrame(blankFrame(), blankFrame())).toBe(false);
  });

  it('ignores what a reused description held before', () => {
    const reused = described(strip(120.3, canvasOf(960, 60, 2)));
    describeProgress(reused, canvasOf(), 'playing', colours, values, 0);
    expect(sameFrame(reused, described(progress(0)))).toBe(true);
    describeBars(reused, canvasOf(), 'idle', colours, values);
    expect(sameFrame(reused, described(bars(values)))).toBe(true);
  });
});

describe('describeProgress', () => {
  it.each([
    { fraction: 0, ratio: 1, passes: [NO_CLIP] },
    { fraction: 0.5, ratio: 1, passes: [NO_CLIP, 240] },
    { fraction: 0.5, ratio: 2, passes: [NO_CLIP, 480] },
    { fraction: 0.5 + 0.6 * onePixelOf480, ratio: 1, passes: [NO_CLIP, 241] },
    { fraction: 1, ratio: 1.5, passes: [NO_CLIP, 720] },
  ])('clips the played part of $fraction at ratio $ratio to whole device pixels', ({ fraction, ratio, passes }) => {
    const frame = described(progress(fraction, canvasOf(480, 40, ratio)));
    const shown = frame.passes.slice(0, frame.passCount);
    expect(shown.map((pass) => pass.clipRight)).toEqual(passes);
    expect(shown.map((pass) => [pass.colour, pass.alpha, pass.count])).toEqual(
      [
        [colours.muted, UNPLAYED_OPACITY, BAR_COUNT],
        [colours.ink, 1, BAR_COUNT],
      ].slice(0, passes.length),
    );
  });
});

describe('describeLiveStrip', () => {
  it('draws one bar more than the slots, shifted by the fraction, the newest level at the right', () => {
    const canvas = canvasOf();
    const frame = described(strip(120.25, canvas, { level: (n) => (n === 120 ? 1 : 0) }));
    const pass = frame.passes[0];
    expect([frame.passCount, pass.count, pass.colour, pass.clipRight]).toEqual([1, BAR_COUNT + 1, colours.bar, NO_CLIP]);
    const newest = 4 * (BAR_COUNT - 1);
    // Slot 95 - 0.25: x = 94.75 × 5 + 1.25; full height.
    expect([...pass.rects.subarray(newest, newest + 4)]).toEqual([475, 0, 2.5, 40]);
    expect([...pass.edges.subarray(newest, newest + 4)]).toEqual([3800, 0, 3820, 320]);
    expect(pass.rects[newest + 7]).toBe(2);
  });
});
