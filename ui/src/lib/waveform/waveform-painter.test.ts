// When the painter asks for animation frames: only while something moves and
// the document is visible, never more than one at a time, none after unmount.
// The page around the canvas is a stand-in with the members the painter uses;
// its frames run when the test says so.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { WaveformPainter, type FrameScheduler, type WaveformInputs } from './waveform-painter';

class ManualFrames implements FrameScheduler {
  private readonly waiting = new Map<number, (time: number) => void>();
  private lastHandle = 0;
  private clock = 0;
  requests = 0;
  readonly cancelled: number[] = [];

  request(callback: (time: number) => void): number {
    this.requests += 1;
    this.lastHandle += 1;
    this.waiting.set(this.lastHandle, callback);
    return this.lastHandle;
  }

  cancel(handle: number): void {
    this.waiting.delete(handle);
    this.cancelled.push(handle);
  }

  get pending(): number[] {
    return [...this.waiting.keys()];
  }

  /** Runs up to `rounds` rounds of the frames asked for, 16 ms apart; answers how many rounds ran. */
  run(rounds: number): number {
    let ran = 0;
    while (ran < rounds && this.waiting.size > 0) {
      const due = [...this.waiting.values()];
      this.waiting.clear();
      this.clock += 16;
      for (const frame of due) frame(this.clock);
      ran += 1;
    }
    return ran;
  }
}

class MediaQuery extends EventTarget {
  constructor(readonly matches: boolean) {
    super();
  }
}

/** The page the painter runs in: window, document, the size observer and computed styles. */
function stubPage({ reducedMotion = false, hidden = false } = {}) {
  const document = Object.assign(new EventTarget(), { hidden });
  vi.stubGlobal('document', document);
  vi.stubGlobal(
    'window',
    Object.assign(new EventTarget(), {
      devicePixelRatio: 1,
      matchMedia: (query: string) => new MediaQuery(reducedMotion && query.includes('prefers-reduced-motion')),
    }),
  );
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
  vi.stubGlobal('getComputedStyle', () => ({ getPropertyValue: () => '' }));
  return {
    setHidden(value: boolean) {
      document.hidden = value;
      document.dispatchEvent(new Event('visibilitychange'));
    },
  };
}

function aCanvas(): HTMLCanvasElement {
  const ignore = () => undefined;
  const context = {
    fillStyle: '',
    globalAlpha: 1,
    ...Object.fromEntries(
      ['setTransform', 'clearRect', 'save', 'restore', 'beginPath', 'rect', 'roundRect', 'clip', 'fill'].map((name) => [name, ignore]),
    ),
  };
  // A stand-in for the element: what the painter reads of it, sized 480 x 60 CSS pixels.
  const canvas = { clientWidth: 480, clientHeight: 60, width: 0, height: 0, getContext: () => context };
  return canvas as unknown as HTMLCanvasElement;
}

function inputs(changes: Partial<WaveformInputs> = {}): WaveformInputs {
  return {
    bars: [0.2, 0.6, 0.4],
    mode: 'idle',
    sequence: 0,
    epoch: 0,
    sampleMs: 50,
    paused: false,
    theme: 'light',
    positionMs: -1,
    durationMs: 0,
    loop: false,
    ...changes,
  };
}

const recording = inputs({ mode: 'recording', sequence: 40, epoch: 1 });
const playing = inputs({ mode: 'playing', positionMs: 300, durationMs: 2000, loop: true });

function startedPainter(first: WaveformInputs, page: { reducedMotion?: boolean; hidden?: boolean } = {}) {
  const stubbed = stubPage(page);
  const frames = new ManualFrames();
  const painter = new WaveformPainter(aCanvas(), frames);
  painter.start();
  painter.update(first);
  return { ...stubbed, frames, painter };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('WaveformPainter frames', () => {
  // The last column: how many of 20 rounds of frames run; all 20 means it animates on.
  it.each([
    ['idle without a take', inputs(), false, 1],
    ['idle with a take', inputs({ durationMs: 2000 }), false, 1],
    ['paused playback', { ...playing, paused: true }, false, 1],
    ['playback under reduced motion', playing, true, 1],
    ['recording under reduced motion', recording, true, 1],
    ['playback', playing, false, 20],
    ['recording', recording, false, 20],
  ])('%s', (_, first, reducedMotion, rounds) => {
    const { frames } = startedPainter(first, { reducedMotion });
    expect(frames.run(20)).toBe(rounds);
    expect(frames.pending.length).toBe(rounds === 20 ? 1 : 0);
  });

  it('asks for no frame while idle between changes, and one per change', () => {
    const { frames, painter } = startedPainter(inputs({ durationMs: 2000 }));
    frames.run(20);
    const before = frames.requests;
    painter.update(inputs({ durationMs: 2000 })); // the same values, polled again
    expect(frames.requests).toBe(before);
    painter.update(inputs({ durationMs: 2000, bars: [0.9] }));
    painter.update(inputs({ durationMs: 2000, bars: [0.1] }));
    expect(frames.requests).toBe(before + 1);
    expect(frames.run(20)).toBe(1);
  });

  it('stops asking once playback pauses', () => {
    const { frames, painter } = startedPainter(playing);
    frames.run(3);
    painter.update({ ...playing, paused: true });
    expect(frames.run(20)).toBe(1);
    expect(frames.pending).toEqual([]);
  });

  it('asks for nothing while the document is hidden, and goes on once it shows again', () => {
    const { frames, painter, setHidden } = startedPainter(recording, { hidden: true });
    painter.update({ ...recording, sequence: 41 });
    expect(frames.requests).toBe(0);
    setHidden(false);
    expect(frames.run(20)).toBe(20);
  });

  it('cancels the pending frame when the document hides', () => {
    const { frames, painter, setHidden } = startedPainter(recording);
    frames.run(2);
    const [pending] = frames.pending;
    setHidden(true);
    expect(frames.cancelled).toEqual([pending]);
    expect(frames.pending).toEqual([]);
    const before = frames.requests;
    painter.update({ ...recording, sequence: 41 });
    expect(frames.requests).toBe(before);
  });

  it('cancels its pending frame on unmount and asks for none after', () => {
    const { frames, painter, setHidden } = startedPainter(recording);
    frames.run(2);
    const [pending] = frames.pending;
    painter.stop();
    expect(frames.cancelled).toEqual([pending]);
    expect(frames.pending).toEqual([]);
    const before = frames.requests;
    painter.update({ ...recording, sequence: 41 });
    setHidden(true);
    setHidden(false);
    window.dispatchEvent(new Event('resize'));
    expect(frames.requests).toBe(before);
  });
});
