// The page's side of the pitch monitor (the microphone's live pitch while
// nothing is recorded): switched on and off in order through one promise
// chain, polled while it runs. Replies of an earlier start or stop are dropped
// by the generation counter.
import { audioIssueFor, type AudioIssue } from '$lib/audio-help';
import { windowTimers, type Timers } from '$lib/polling';
import { invokeCommand, type CommandCall } from '$lib/shell';
import { readLivePitch, type LivePitch } from './pitch-data';

export type PitchMonitorState =
  | { readonly kind: 'off' }
  | { readonly kind: 'starting' }
  | { readonly kind: 'live'; readonly frame: LivePitch }
  | { readonly kind: 'stopping' }
  | { readonly kind: 'failed'; readonly issue: AudioIssue | undefined };

const POLL_MS = 100;
const HIDDEN_POLL_MS = 500;

export interface PitchMonitorParts {
  invoke: CommandCall;
  timers: Timers;
  hidden: () => boolean;
}

const pageParts: PitchMonitorParts = {
  invoke: (command, args) => invokeCommand(command, args),
  timers: windowTimers,
  hidden: () => document.hidden,
};

export class PitchMonitorController {
  /** Whether the monitor may run now (in the shell, pitch shown, not recording). */
  available = $state(false);
  state = $state.raw<PitchMonitorState>({ kind: 'off' });
  #inputId = '';
  #generation = 0;
  #poll: unknown;
  #chain: Promise<void> = Promise.resolve();
  #parts: PitchMonitorParts;

  constructor(parts: PitchMonitorParts = pageParts) {
    this.#parts = parts;
  }

  get frame(): LivePitch | null {
    return this.state.kind === 'live' ? this.state.frame : null;
  }

  get pending(): boolean {
    return this.state.kind === 'starting' || this.state.kind === 'stopping';
  }

  get failed(): boolean {
    return this.state.kind === 'failed';
  }

  get issue(): AudioIssue | undefined {
    return this.state.kind === 'failed' ? this.state.issue : undefined;
  }

  /** Follows the workspace: a monitor that may no longer run, or runs on another input, stops. */
  configure(enabled: boolean, inputId: string): void {
    if (!enabled || inputId !== this.#inputId) this.stop();
    this.available = enabled;
    this.#inputId = inputId;
  }

  toggle(): void {
    if (!this.available || this.pending) return;
    if (this.frame) {
      this.stop();
      return;
    }
    const generation = this.#renew();
    const inputId = this.#inputId;
    this.state = { kind: 'starting' };
    this.#queue(async () => {
      if (generation !== this.#generation) return;
      try {
        const frame = readLivePitch(await this.#parts.invoke('set_voice_pitch_monitor', { enabled: true, inputId }));
        if (generation === this.#generation) this.#takeFrame(frame, generation, undefined);
      } catch (error) {
        if (generation === this.#generation) this.state = { kind: 'failed', issue: audioIssueFor(error) };
      }
    });
  }

  stop(): void {
    const from = this.state.kind;
    if (from === 'stopping' || from === 'off') return;
    this.#renew();
    if (from === 'failed') {
      this.state = { kind: 'off' };
      return;
    }
    this.state = { kind: 'stopping' };
    this.#queue(async () => {
      try {
        await this.#parts.invoke('set_voice_pitch_monitor', { enabled: false, inputId: '' });
        this.state = { kind: 'off' };
      } catch (error) {
        this.state = { kind: 'failed', issue: audioIssueFor(error) };
      }
    });
  }

  /** A new generation: polls and replies of the one before are dropped. */
  #renew(): number {
    if (this.#poll !== undefined) this.#parts.timers.clearTimeout(this.#poll);
    this.#poll = undefined;
    return ++this.#generation;
  }

  #queue(step: () => Promise<void>): Promise<void> {
    this.#chain = this.#chain.then(step);
    return this.#chain;
  }

  /** An active frame is shown and polled after; an inactive one ends the monitor with `inactiveIssue`. */
  #takeFrame(frame: LivePitch, generation: number, inactiveIssue: AudioIssue | undefined): void {
    if (!frame.active) {
      this.state = { kind: 'failed', issue: inactiveIssue };
      return;
    }
    this.state = { kind: 'live', frame };
    const delay = this.#parts.hidden() ? HIDDEN_POLL_MS : POLL_MS;
    this.#poll = this.#parts.timers.setTimeout(() => void this.#pollOnce(generation), delay);
  }

  async #pollOnce(generation: number): Promise<void> {
    this.#poll = undefined;
    try {
      const frame = readLivePitch(await this.#parts.invoke('voice_pitch_monitor_live'));
      if (generation === this.#generation) this.#takeFrame(frame, generation, audioIssueFor('mic_monitor_stream_failed'));
    } catch (error) {
      if (generation !== this.#generation) return;
      this.stop();
      await this.#chain;
      if (!this.pending && this.available) this.state = { kind: 'failed', issue: audioIssueFor(error) };
    }
  }
}
