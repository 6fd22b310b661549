// Draws the waveform of WaveformCanvas: keeps the canvas sharp at the
// screen's pixel ratio, animates only while something moves and only while
// the document is visible, keeps at most one frame request pending, and
// paints a frame only when its device pixels differ from the last one painted.
import { barShape, easedToward } from './bar-geometry';
import {
  blankFrame,
  describeBars,
  describeLiveStrip,
  describeProgress,
  forgetFrame,
  NO_CLIP,
  sameFrame,
  type BarPass,
  type FrameCanvas,
  type FrameColours,
  type FrameDescription,
} from './frame-description';
import { LiveWaveformBuffer, MAX_FRAME_STEP_MS } from './live-buffer';
import { playbackPosition, playedFraction } from './playback-position';
import { BAR_COUNT, resampleBars } from './resample';
import { sameWaveformInputs, type WaveformInputs, type WaveformMode } from './waveform-inputs';

export type { WaveformInputs, WaveformMode };

const FIRST_FRAME_STEP_MS = 16.7;
const BAR_TOKEN: Record<WaveformMode, string> = { recording: '--red', playing: '--ink', idle: '--line' };

/** Where the painter's animation frames come from: the page's, or a test's. */
export interface FrameScheduler {
  request(callback: (time: number) => void): number;
  cancel(handle: number): void;
}

export const pageFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

function zeros(): number[] {
  return new Array<number>(BAR_COUNT).fill(0);
}

export class WaveformPainter {
  private readonly context: CanvasRenderingContext2D | null;
  private readonly buffer = new LiveWaveformBuffer();
  private readonly stops: (() => void)[] = [];
  private inputs: WaveformInputs | undefined;
  private displayed = zeros();
  private target = zeros();
  private lastMode: WaveformMode | undefined;
  private reportedMs = -1;
  private reportedAt = 0;
  private drawnMs = 0;
  private lastFrameTime: number | undefined;
  private size: FrameCanvas = { width: 0, height: 0, ratio: 1, deviceWidth: 1, deviceHeight: 1, shape: barShape(0) };
  /** What the canvas shows, and the frame being described (swapped when it is drawn). */
  private drawn = blankFrame();
  private next = blankFrame();
  private reducedMotion = false;
  private colours: FrameColours = { bar: '#8a8a8a', muted: '#8a8a8a', ink: '#171717' };
  private pendingFrame: number | undefined;
  private stopped = false;

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly frames: FrameScheduler = pageFrames,
  ) {
    this.context = canvas.getContext('2d');
  }

  start(): void {
    const reduced = window.matchMedia('(prefers-reduced-motion: reduce)');
    this.reducedMotion = reduced.matches;
    this.listen(reduced, 'change', () => {
      this.reducedMotion = reduced.matches;
      this.lastFrameTime = undefined;
      this.requestFrame();
    });
    this.listen(window.matchMedia('(prefers-color-scheme: dark)'), 'change', () => {
      this.readColours();
      this.requestFrame();
    });
    this.listen(window, 'resize', () => this.resize());
    this.listen(document, 'visibilitychange', () => this.visibilityChanged());
    this.watchPixelRatio();
    const observer = new ResizeObserver(() => this.resize());
    observer.observe(this.canvas);
    this.stops.push(() => observer.disconnect());
    this.resize();
  }

  // Polls repeat the same state many times a second while nothing happens; a
  // frame is drawn only when what the canvas shows has changed.
  update(inputs: WaveformInputs): void {
    if (this.inputs && sameWaveformInputs(this.inputs, inputs)) return;
    this.inputs = inputs;
    if (!this.stopped) this.apply(inputs);
  }

  stop(): void {
    this.stopped = true;
    for (const stop of this.stops.splice(0)) stop();
    this.cancelFrame();
    this.buffer.reset();
  }

  private listen(target: EventTarget, type: string, handler: () => void): void {
    target.addEventListener(type, handler);
    this.stops.push(() => target.removeEventListener(type, handler));
  }

  // A move to a screen with another pixel ratio does not always resize the
  // window, so the current ratio is watched as a media query of its own.
  private watchPixelRatio(): void {
    const query = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    const changed = () => {
      query.removeEventListener('change', changed);
      if (this.stopped) return;
      this.resize();
      this.watchPixelRatio();
    };
    query.addEventListener('change', changed);
    this.stops.push(() => query.removeEventListener('change', changed));
  }

  private apply(inputs: WaveformInputs): void {
    const now = performance.now();
    if (inputs.mode !== this.lastMode) {
      this.buffer.reset();
      this.displayed = resampleBars(inputs.bars);
      this.lastMode = inputs.mode;
      this.lastFrameTime = undefined;
    }
    if (inputs.positionMs >= 0 && inputs.positionMs !== this.reportedMs) {
      this.reportedMs = inputs.positionMs;
      this.reportedAt = now;
    }
    if (inputs.mode !== 'playing') this.drawnMs = 0;
    if (inputs.mode === 'recording') {
      this.buffer.accept(inputs.bars, inputs.sequence, inputs.epoch, inputs.sampleMs, now);
    } else {
      this.target = resampleBars(inputs.bars);
    }
    this.readColours();
    this.requestFrame();
  }

  private resize(): void {
    const ratio = window.devicePixelRatio || 1;
    const width = this.canvas.clientWidth;
    const height = this.canvas.clientHeight;
    this.canvas.width = Math.max(1, Math.round(width * ratio));
    this.canvas.height = Math.max(1, Math.round(height * ratio));
    this.size = {
      width,
      height,
      ratio,
      deviceWidth: this.canvas.width,
      deviceHeight: this.canvas.height,
      shape: barShape(width),
    };
    // Setting the backing store's size clears it, even to the same size.
    forgetFrame(this.drawn);
    this.context?.setTransform(ratio, 0, 0, ratio, 0, 0);
    this.readColours();
    this.requestFrame();
  }

  private visibilityChanged(): void {
    this.lastFrameTime = undefined;
    if (document.hidden) {
      this.cancelFrame();
      return;
    }
    if (this.inputs) this.apply(this.inputs);
    this.requestFrame();
  }

  private readColours(): void {
    const style = getComputedStyle(this.canvas);
    const token = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
    const mode = this.inputs?.mode ?? 'idle';
    this.colours = {
      bar: token(BAR_TOKEN[mode], '#8a8a8a'),
      muted: token('--muted', '#8a8a8a'),
      ink: token('--ink', '#171717'),
    };
  }

  private requestFrame(): void {
    if (this.stopped || this.pendingFrame !== undefined || document.hidden) return;
    this.pendingFrame = this.frames.request((time) => this.drawFrame(time));
  }

  private cancelFrame(): void {
    if (this.pendingFrame !== undefined) this.frames.cancel(this.pendingFrame);
    this.pendingFrame = undefined;
  }

  // Every frame moves the animation on; only one whose pixels differ from
  // the last one painted reaches the canvas: without a GPU each paint is
  // rasterised in software and copied to the screen.
  private drawFrame(time: number): void {
    this.pendingFrame = undefined;
    const inputs = this.inputs;
    const context = this.context;
    if (this.stopped || !inputs || !context || this.size.width <= 0 || this.size.height <= 0) return;
    this.describeFrame(inputs, time, this.frameStep(time));
    if (!sameFrame(this.next, this.drawn)) {
      this.paint(context, this.next);
      const drawn = this.next;
      this.next = this.drawn;
      this.drawn = drawn;
    }
    const moving = inputs.mode === 'recording' || (inputs.mode === 'playing' && !inputs.paused);
    if (moving && !this.reducedMotion) this.requestFrame();
  }

  private frameStep(time: number): number {
    const last = this.lastFrameTime;
    this.lastFrameTime = time;
    if (last === undefined) return FIRST_FRAME_STEP_MS;
    return Math.min(MAX_FRAME_STEP_MS, Math.max(0, time - last));
  }

  private describeFrame(inputs: WaveformInputs, time: number, dt: number): void {
    const showsProgress =
      inputs.mode !== 'recording' && inputs.durationMs > 0 && (inputs.mode === 'idle' || inputs.positionMs >= 0);
    if (showsProgress) {
      for (let i = 0; i < BAR_COUNT; i++) this.displayed[i] = this.target[i];
      describeProgress(this.next, this.size, inputs.mode, this.colours, this.displayed, this.played(inputs, time));
    } else if (inputs.mode === 'recording') {
      const edge = this.reducedMotion ? this.buffer.latest : this.buffer.advance(time);
      describeLiveStrip(this.next, this.size, this.colours, edge, this.buffer);
    } else {
      this.easeDisplayed(inputs.mode === 'idle' || this.reducedMotion, dt);
      describeBars(this.next, this.size, inputs.mode, this.colours, this.displayed);
    }
  }

  /** The played share of the clip at this frame; moves the drawn position on while playing. */
  private played(inputs: WaveformInputs, time: number): number {
    if (inputs.mode !== 'playing') return 0;
    this.drawnMs = playbackPosition({
      reportedMs: this.reportedMs,
      reportedAt: this.reportedAt,
      drawnMs: this.drawnMs,
      now: time,
      durationMs: inputs.durationMs,
      loop: inputs.loop,
      paused: inputs.paused,
      reducedMotion: this.reducedMotion,
    });
    return playedFraction(this.drawnMs, inputs.durationMs);
  }

  private easeDisplayed(jump: boolean, dt: number): void {
    const { displayed, target } = this;
    for (let i = 0; i < displayed.length; i++) {
      displayed[i] = jump ? target[i] : easedToward(displayed[i], target[i], dt);
    }
  }

  private paint(context: CanvasRenderingContext2D, frame: FrameDescription): void {
    const { width, height } = this.size;
    context.clearRect(0, 0, width, height);
    for (let p = 0; p < frame.passCount; p++) {
      const pass = frame.passes[p];
      context.globalAlpha = pass.alpha;
      if (pass.clipRight === NO_CLIP) {
        this.fillBars(context, pass);
        continue;
      }
      context.save();
      context.beginPath();
      context.rect(0, 0, pass.clipRight / frame.ratio, height);
      context.clip();
      this.fillBars(context, pass);
      context.restore();
    }
    context.globalAlpha = 1;
  }

  /** Fills the bars of `pass` in one path. */
  private fillBars(context: CanvasRenderingContext2D, pass: BarPass): void {
    const { rects } = pass;
    const radius = this.size.shape.radius;
    context.fillStyle = pass.colour;
    context.beginPath();
    for (let at = 0; at < 4 * pass.count; at += 4) {
      if (typeof context.roundRect === 'function') context.roundRect(rects[at], rects[at + 1], rects[at + 2], rects[at + 3], radius);
      else context.rect(rects[at], rects[at + 1], rects[at + 2], rects[at + 3]);
    }
    context.fill();
  }
}
