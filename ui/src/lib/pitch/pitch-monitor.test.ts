import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { windowTimers } from '$lib/polling';
import { CommandScript } from '$lib/testing/command-script';
import { PitchMonitorController } from './pitch-monitor.svelte';

const frame = (sequence: number, active = true) => ({ epoch: 1, sequence, active, current_hertz: null, points: [] });
const start = (inputId = 'mic') => ['set_voice_pitch_monitor', { enabled: true, inputId }];
const stop = ['set_voice_pitch_monitor', { enabled: false, inputId: '' }];
const poll = ['voice_pitch_monitor_live', undefined];

describe('PitchMonitorController', () => {
  let script: CommandScript;
  let monitor: PitchMonitorController;
  const settle = () => vi.advanceTimersByTimeAsync(0);

  beforeEach(() => {
    vi.useFakeTimers();
    script = new CommandScript();
    monitor = new PitchMonitorController({ invoke: script.invoke, timers: windowTimers, hidden: () => false });
    monitor.configure(true, 'mic');
  });
  afterEach(() => vi.useRealTimers());

  async function started() {
    monitor.toggle();
    await settle();
    script.answer('set_voice_pitch_monitor', frame(0));
    await settle();
  }

  it('starts on the configured input and polls 100 ms after each frame', async () => {
    monitor.toggle();
    expect(monitor.state.kind).toBe('starting');
    expect(monitor.pending).toBe(true);
    await settle();
    script.answer('set_voice_pitch_monitor', frame(0));
    await settle();
    expect(monitor.frame).toEqual(frame(0));
    await vi.advanceTimersByTimeAsync(100);
    script.answer('voice_pitch_monitor_live', frame(1));
    await vi.advanceTimersByTimeAsync(100);
    expect(monitor.frame).toEqual(frame(1));
    expect(script.sent()).toEqual([start(), poll, poll]);
  });

  it('stops through the chain after a start still under way, and drops that start’s reply', async () => {
    monitor.toggle();
    monitor.configure(false, 'mic');
    expect(monitor.state.kind).toBe('stopping');
    await settle();
    // The start's step found its generation outdated and sent nothing.
    expect(script.sent()).toEqual([stop]);
    script.answer('set_voice_pitch_monitor', frame(0, false));
    await settle();
    expect(monitor.state.kind).toBe('off');
    expect(monitor.available).toBe(false);
  });

  it('sends the stop only after the start was answered', async () => {
    monitor.toggle();
    await settle();
    monitor.configure(true, 'other mic');
    await settle();
    expect(script.waiting.map((call) => call.args)).toEqual([start()[1]]);
    script.answer('set_voice_pitch_monitor', frame(0));
    await settle();
    expect(script.sent()).toEqual([start(), stop]);
    script.answer('set_voice_pitch_monitor', frame(1, false));
    await settle();
    expect(monitor.state.kind).toBe('off');
    monitor.toggle();
    await settle();
    expect(script.sent().at(-1)).toEqual(start('other mic'));
  });

  it('toggles off while live and cancels the poll', async () => {
    await started();
    monitor.toggle();
    await settle();
    script.answer('set_voice_pitch_monitor', frame(1, false));
    await vi.advanceTimersByTimeAsync(1000);
    expect(script.sent()).toEqual([start(), stop]);
    expect(monitor.state.kind).toBe('off');
  });

  it.each([
    ['a refused start shows the audio issue', 'pitch_recording_in_progress', 'audioPitchRecording'],
    ['an unknown failure has no issue', 'pitch_unavailable', undefined],
  ])('%s', async (_, error, title) => {
    monitor.toggle();
    await settle();
    script.fail('set_voice_pitch_monitor', error);
    await settle();
    expect(monitor.failed).toBe(true);
    expect(monitor.issue?.title).toBe(title);
  });

  it('fails without an issue when the start answers an inactive frame, and starts again on toggle', async () => {
    monitor.toggle();
    await settle();
    script.answer('set_voice_pitch_monitor', frame(0, false));
    await settle();
    expect(monitor.state).toEqual({ kind: 'failed', issue: undefined });
    monitor.toggle();
    expect(monitor.state.kind).toBe('starting');
  });

  it('fails with the stream issue when a poll answers an inactive frame', async () => {
    await started();
    await vi.advanceTimersByTimeAsync(100);
    script.answer('voice_pitch_monitor_live', frame(1, false));
    await settle();
    expect(monitor.issue?.title).toBe('audioMonitoringInterrupted');
    await vi.advanceTimersByTimeAsync(1000);
    expect(script.waiting).toHaveLength(0);
  });

  it('stops after a failed poll and then shows the failure', async () => {
    await started();
    await vi.advanceTimersByTimeAsync(100);
    script.fail('voice_pitch_monitor_live', 'mic_monitor_input_interrupted');
    await settle();
    expect(monitor.state.kind).toBe('stopping');
    script.answer('set_voice_pitch_monitor', frame(1, false));
    await settle();
    expect(monitor.issue?.title).toBe('audioInputInterrupted');
  });

  it('from a failure goes off without a request, and does nothing when already off', async () => {
    monitor.toggle();
    await settle();
    script.fail('set_voice_pitch_monitor', 'pitch_unavailable');
    await settle();
    monitor.stop();
    monitor.stop();
    expect(monitor.state.kind).toBe('off');
    expect(script.calls).toHaveLength(1);
  });

  it('ignores toggles while not available', () => {
    monitor.configure(false, 'mic');
    monitor.toggle();
    expect(monitor.state.kind).toBe('off');
    expect(script.calls).toHaveLength(0);
  });
});
