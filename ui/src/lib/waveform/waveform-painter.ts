// Draws the waveform of WaveformCanvas: keeps the canvas sharp at the
// screen's pixel ratio, animates only while something moves and only while
// the document is visible, and keeps at most one frame request pending.
import { barRect, barShape, easedToward, type BarShape } from './bar-geometry';
import { LiveWaveformBuffer, MAX_FRAME_STEP_MS } from './live-buffer';
import { playbackPosition, playedFraction } from './playback-position';
import { BAR_COUNT, resampleBars } from './resample';
import { sameWaveformInputs, type WaveformInputs, type WaveformMode } from './waveform-inputs';

export type { WaveformInputs, WaveformMode };

interface Colours {
  bar: string;
  muted: string;
  ink: string;
}

const FIRST_FRAME_STEP_MS = 16.7;
const UNPLAYED_OPACITY = 0.42;
const BAR_TOKEN: Record<WaveformMode, string> = { recording: '--red', playing: '--ink', idle: '--line' };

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
  private width = 0;
  private height = 0;
  private reducedMotion = false;
  private colours: Colours = { bar: '#8a8a8a', muted: '#8a8a8a', ink: '#171717' };
  private pendingFrame: number | undefined;
  private stopped = false;

  constructor(private readonly canvas: HTMLCanvasElement) {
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
    if (this.pendingFrame !== undefined) cancelAnimationFrame(this.pendingFrame);
    this.pendingFrame = undefined;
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
    this.width = this.canvas.clientWidth;
    this.height = this.canvas.clientHeight;
    this.canvas.width = Math.max(1, Math.round(this.width * ratio));
    this.canvas.height = Math.max(1, Math.round(this.height * ratio));
    this.context?.setTransform(ratio, 0, 0, ratio, 0, 0);
    this.readColours();
    this.requestFrame();
  }

  private visibilityChanged(): void {
    this.lastFrameTime = undefined;
    if (document.hidden) {
      if (this.pendingFrame !== undefined) cancelAnimationFrame(this.pendingFrame);
      this.pendingFrame = undefined;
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
    this.pendingFrame = requestAnimationFrame((time) => this.drawFrame(time));
  }

  private drawFrame(time: number): void {
    this.pendingFrame = undefined;
    const inputs = this.inputs;
    const context = this.context;
    if (this.stopped || !inputs || !context || this.width <= 0 || this.height <= 0) return;
    const dt = this.frameStep(time);
    context.clearRect(0, 0, this.width, this.height);
    const shape = barShape(this.width);
    const showsProgress =
      inputs.mode !== 'recording' && inputs.durationMs > 0 && (inputs.mode === 'idle' || inputs.positionMs >= 0);
    if (showsProgress) this.drawProgress(context, shape, inputs, time);
    else this.drawLevels(context, shape, inputs, time, dt);
    const moving = inputs.mode === 'recording' || (inputs.mode === 'playing' && !inputs.paused);
    if (moving && !this.reducedMotion) this.requestFrame();
  }

  private frameStep(time: number): number {
    const last = this.lastFrameTime;
    this.lastFrameTime = time;
    if (last === undefined) return FIRST_FRAME_STEP_MS;
    return Math.min(MAX_FRAME_STEP_MS, Math.max(0, time - last));
  }

  private drawProgress(context: CanvasRenderingContext2D, shape: BarShape, inputs: WaveformInputs, time: number): void {
    this.displayed = this.target.slice();
    let fraction = 0;
    if (inputs.mode === 'playing') {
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
      fraction = playedFraction(this.drawnMs, inputs.durationMs);
    }
    context.globalAlpha = UNPLAYED_OPACITY;
    this.fillBars(context, shape, this.colours.muted, (slot) => [slot, this.displayed[slot]]);
    context.globalAlpha = 1;
    if (fraction <= 0) return;
    context.save();
    context.beginPath();
    context.rect(0, 0, fraction * this.width, this.height);
    context.clip();
    this.fillBars(context, shape, this.colours.ink, (slot) => [slot, this.displayed[slot]]);
    context.restore();
  }

  private drawLevels(
    context: CanvasRenderingContext2D,
    shape: BarShape,
    inputs: WaveformInputs,
    time: number,
    dt: number,
  ): void {
    if (inputs.mode === 'recording') {
      const edge = this.reducedMotion ? this.buffer.latest : this.buffer.advance(time);
      const newest = Math.floor(edge);
      const shift = edge - newest;
      this.fillBars(context, shape, this.colours.bar, (j) => [j - shift, this.buffer.level(newest - 95 + j)], BAR_COUNT + 1);
      return;
    }
    const jump = inputs.mode === 'idle' || this.reducedMotion;
    this.displayed = this.displayed.map((value, i) => (jump ? this.target[i] : easedToward(value, this.target[i], dt)));
    this.fillBars(context, shape, this.colours.bar, (slot) => [slot, this.displayed[slot]]);
  }

  /** Fills `count` bars in one path; `bar` gives each one's slot and value. */
  private fillBars(
    context: CanvasRenderingContext2D,
    shape: BarShape,
    colour: string,
    bar: (index: number) => [number, number],
    count = BAR_COUNT,
  ): void {
    context.fillStyle = colour;
    context.beginPath();
    for (let index = 0; index < count; index++) {
      const [slot, value] = bar(index);
      const { x, y, width, height } = barRect(shape, slot, value, this.height);
      if (typeof context.roundRect === 'function') context.roundRect(x, y, width, height, shape.radius);
      else context.rect(x, y, width, height);
    }
    context.fill();
  }
}
