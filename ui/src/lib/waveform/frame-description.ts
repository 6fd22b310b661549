// What one frame of the waveform puts on the canvas, told in the canvas's
// device pixels, so that a frame that would show the same pixels as the last
// one drawn can be left out. Descriptions are filled in place and compared in
// place: a frame that draws nothing allocates nothing for them.
import { writeBarRect, type BarShape } from './bar-geometry';
import { BAR_COUNT } from './resample';
import type { WaveformMode } from './waveform-inputs';

export const UNPLAYED_OPACITY = 0.42;

/**
 * Bar edges are compared in eighths of a device pixel. Bars stand at
 * fractional places and their edges are antialiased: where an edge lies inside
 * its pixel shows as that pixel's coverage, so whole pixels would call a strip
 * that moved by most of a pixel unchanged. In eighths, what a left-out frame
 * would have changed stays below an eighth of the coverage of the pixels on a
 * bar's edge, while a stalled strip and easing that has come that close to its
 * target draw nothing. The corner radius follows from the bar width, which the
 * edges carry.
 */
export const EDGE_STEPS_PER_PIXEL = 8;
/** The clip of a pass drawn over the whole canvas. */
export const NO_CLIP = -1;
const MOST_BARS = BAR_COUNT + 1;

export interface FrameCanvas {
  /** Size in CSS pixels. */
  width: number;
  height: number;
  /** Device pixels per CSS pixel: the scale of the canvas transform. */
  ratio: number;
  /** Size of the backing store in device pixels. */
  deviceWidth: number;
  deviceHeight: number;
  shape: BarShape;
}

export interface FrameColours {
  bar: string;
  muted: string;
  ink: string;
}

/** Bars filled in one colour at one opacity, perhaps clipped. */
export interface BarPass {
  colour: string;
  alpha: number;
  /**
   * Right edge in device pixels of the clip from the canvas's left edge, or
   * NO_CLIP. A whole pixel: the clip is drawn there, so that a played part
   * that grew by less than half a device pixel shows the same pixels.
   */
  clipRight: number;
  count: number;
  /** Per bar x, y, width, height in CSS pixels: what is drawn. */
  readonly rects: Float64Array;
  /** Per bar left, top, right, bottom in device pixels × EDGE_STEPS_PER_PIXEL, rounded: what is compared. */
  readonly edges: Int32Array;
}

export interface FrameDescription {
  /** Undefined while the description stands for no pixels at all. */
  mode: WaveformMode | undefined;
  ratio: number;
  deviceWidth: number;
  deviceHeight: number;
  passCount: number;
  readonly passes: readonly [BarPass, BarPass];
}

/** Where the live strip's bars come from. */
export interface LevelSource {
  /** The level numbered `n`. */
  level(n: number): number;
}

function blankPass(): BarPass {
  return {
    colour: '',
    alpha: 1,
    clipRight: NO_CLIP,
    count: 0,
    rects: new Float64Array(4 * MOST_BARS),
    edges: new Int32Array(4 * MOST_BARS),
  };
}

/** A description with room for any frame, standing for no pixels yet. */
export function blankFrame(): FrameDescription {
  return { mode: undefined, ratio: 0, deviceWidth: 0, deviceHeight: 0, passCount: 0, passes: [blankPass(), blankPass()] };
}

/** Makes `frame` stand for no pixels, as after the canvas was cleared: no description equals it. */
export function forgetFrame(frame: FrameDescription): void {
  frame.mode = undefined;
  frame.passCount = 0;
}

function begin(frame: FrameDescription, canvas: FrameCanvas, mode: WaveformMode): void {
  frame.mode = mode;
  frame.ratio = canvas.ratio;
  frame.deviceWidth = canvas.deviceWidth;
  frame.deviceHeight = canvas.deviceHeight;
  frame.passCount = 0;
}

function addPass(frame: FrameDescription, colour: string, alpha: number, clipRight: number): BarPass {
  const pass = frame.passes[frame.passCount++];
  pass.colour = colour;
  pass.alpha = alpha;
  pass.clipRight = clipRight;
  pass.count = 0;
  return pass;
}

function addBar(pass: BarPass, canvas: FrameCanvas, slot: number, value: number): void {
  const at = 4 * pass.count++;
  const { rects, edges } = pass;
  writeBarRect(canvas.shape, slot, value, canvas.height, rects, at);
  const steps = canvas.ratio * EDGE_STEPS_PER_PIXEL;
  edges[at] = Math.round(rects[at] * steps);
  edges[at + 1] = Math.round(rects[at + 1] * steps);
  edges[at + 2] = Math.round((rects[at] + rects[at + 2]) * steps);
  edges[at + 3] = Math.round((rects[at + 1] + rects[at + 3]) * steps);
}

function addBars(pass: BarPass, canvas: FrameCanvas, values: readonly number[]): void {
  for (let slot = 0; slot < BAR_COUNT; slot++) addBar(pass, canvas, slot, values[slot]);
}

/**
 * The live strip: one bar more than the slots, shifted left by the fractional
 * part of `edge`, the newest level (numbered floor(edge)) at the right.
 */
export function describeLiveStrip(
  frame: FrameDescription,
  canvas: FrameCanvas,
  colours: FrameColours,
  edge: number,
  levels: LevelSource,
): void {
  begin(frame, canvas, 'recording');
  const pass = addPass(frame, colours.bar, 1, NO_CLIP);
  const newest = Math.floor(edge);
  const shift = edge - newest;
  for (let j = 0; j < MOST_BARS; j++) addBar(pass, canvas, j - shift, levels.level(newest - (BAR_COUNT - 1) + j));
}

/** The bars of `values` (BAR_COUNT of them) in the mode's bar colour. */
export function describeBars(
  frame: FrameDescription,
  canvas: FrameCanvas,
  mode: WaveformMode,
  colours: FrameColours,
  values: readonly number[],
): void {
  begin(frame, canvas, mode);
  addBars(addPass(frame, colours.bar, 1, NO_CLIP), canvas, values);
}

/** The bars of `values` muted, and over them the first `fraction` of the width in ink. */
export function describeProgress(
  frame: FrameDescription,
  canvas: FrameCanvas,
  mode: WaveformMode,
  colours: FrameColours,
  values: readonly number[],
  fraction: number,
): void {
  begin(frame, canvas, mode);
  addBars(addPass(frame, colours.muted, UNPLAYED_OPACITY, NO_CLIP), canvas, values);
  const clipRight = Math.round(fraction * canvas.width * canvas.ratio);
  if (clipRight > 0) addBars(addPass(frame, colours.ink, 1, clipRight), canvas, values);
}

function samePass(a: BarPass, b: BarPass): boolean {
  if (a.colour !== b.colour || a.alpha !== b.alpha || a.clipRight !== b.clipRight || a.count !== b.count) return false;
  for (let at = 4 * a.count - 1; at >= 0; at--) if (a.edges[at] !== b.edges[at]) return false;
  return true;
}

/** Whether drawing `a` and drawing `b` give the same pixels. */
export function sameFrame(a: FrameDescription, b: FrameDescription): boolean {
  if (a.mode === undefined || a.mode !== b.mode || a.passCount !== b.passCount) return false;
  if (a.ratio !== b.ratio || a.deviceWidth !== b.deviceWidth || a.deviceHeight !== b.deviceHeight) return false;
  for (let p = 0; p < a.passCount; p++) if (!samePass(a.passes[p], b.passes[p])) return false;
  return true;
}
