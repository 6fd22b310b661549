// The voice pitch view's rounds: the live frame of the recording every 100 ms,
// or a take's contour every 2 s (the program answers it from its cache), each
// round after the previous one settled. A reply for an earlier source is dropped.
import { errorMessage } from '$lib/error-text';
import { windowTimers, type Timers } from '$lib/polling';
import type { CommandCall } from '$lib/shell';
import type { PitchSource } from '$lib/practice/practice-view';
import type { ShownPitch } from './pitch-chart';
import { acceptsFrame, readLivePitch, readPitchContour, type LivePitch } from './pitch-data';

const LIVE_ROUND_MS = 100;
const TAKE_ROUND_MS = 2000;
const RETRY_MS = 200;
const HIDDEN_ROUND_MS = 1000;
/** Failures that pass by themselves: asked again soon, without showing an error. */
const PASSING_FAILURES = new Set(['pitch_busy', 'pitch_changed']);

/** The wait before the next round after one that ended in `failure` (null: it succeeded). */
export function roundDelay(kind: 'live' | 'take', failure: string | null, hidden: boolean): number {
  let delay = kind === 'live' ? LIVE_ROUND_MS : TAKE_ROUND_MS;
  if (failure !== null && PASSING_FAILURES.has(failure)) delay = RETRY_MS;
  return hidden ? Math.max(delay, HIDDEN_ROUND_MS) : delay;
}

export interface LoaderParts {
  invoke: CommandCall;
  /** Receives every new state of the view's own data. */
  show: (state: ShownPitch) => void;
  hidden: () => boolean;
  timers?: Timers;
}

type LoadedSource = Exclude<PitchSource, { kind: 'empty' }>;

export class PitchLoader {
  #parts: LoaderParts;
  #timers: Timers;
  #generation = 0;
  #pending: unknown;
  #lastFrame: LivePitch | null = null;

  constructor(parts: LoaderParts) {
    this.#parts = parts;
    this.#timers = parts.timers ?? windowTimers;
  }

  /** Starts the rounds of `source` afresh; the rounds of the one before end. */
  load(source: PitchSource): void {
    const generation = this.stop();
    this.#lastFrame = null;
    if (source.kind === 'empty') {
      this.#parts.show({ kind: 'empty' });
      return;
    }
    this.#parts.show({ kind: 'loading' });
    void this.#round(source, generation);
  }

  /** Ends the rounds; answers the new generation. */
  stop(): number {
    if (this.#pending !== undefined) this.#timers.clearTimeout(this.#pending);
    this.#pending = undefined;
    return ++this.#generation;
  }

  async #round(source: LoadedSource, generation: number): Promise<void> {
    let failure: string | null = null;
    try {
      const state = await this.#fetch(source);
      if (generation !== this.#generation) return;
      if (this.#accepts(state)) this.#parts.show(state);
    } catch (error) {
      if (generation !== this.#generation) return;
      failure = errorMessage(error);
      if (!PASSING_FAILURES.has(failure)) this.#parts.show({ kind: 'error' });
    }
    const delay = roundDelay(source.kind, failure, this.#parts.hidden());
    this.#pending = this.#timers.setTimeout(() => void this.#round(source, generation), delay);
  }

  async #fetch(source: LoadedSource): Promise<ShownPitch> {
    if (source.kind === 'take') {
      const reply = await this.#parts.invoke('analyze_voice_pitch', { takeId: source.id });
      return { kind: 'take', contour: readPitchContour(reply, source.id) };
    }
    return { kind: 'live', frame: readLivePitch(await this.#parts.invoke('voice_pitch_live')) };
  }

  /** A live frame older than the last one shown is passed over. */
  #accepts(state: ShownPitch): boolean {
    if (state.kind !== 'live') return true;
    if (!acceptsFrame(this.#lastFrame, state.frame)) return false;
    this.#lastFrame = state.frame;
    return true;
  }
}
