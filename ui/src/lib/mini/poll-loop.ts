// The mini page's two polling loops: each load is scheduled a fixed time
// after the previous one finished, and nothing is scheduled once stopped.

export const OVERVIEW_POLL_MS = 500;

/** How long the live loop waits before its next load. */
export function livePollDelay(phase: string, documentHidden: boolean): number {
  if (documentHidden) return 300;
  const moving = phase === 'recording' || phase === 'loop_playback' || phase === 'playback_once';
  return moving ? 34 : 150;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const browserTimers: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class PollLoop {
  private timer: unknown;
  private running = false;

  /** `load` must not reject; `delay` is asked after each load for the wait before the next. */
  constructor(
    private readonly load: () => Promise<void>,
    private readonly delay: () => number,
    private readonly timers: Timers = browserTimers,
  ) {}

  start(): void {
    if (this.running) return;
    this.running = true;
    void this.tick();
  }

  stop(): void {
    this.running = false;
    if (this.timer !== undefined) this.timers.clearTimeout(this.timer);
    this.timer = undefined;
  }

  private async tick(): Promise<void> {
    this.timer = undefined;
    await this.load();
    if (!this.running) return;
    this.timer = this.timers.setTimeout(() => void this.tick(), this.delay());
  }
}
