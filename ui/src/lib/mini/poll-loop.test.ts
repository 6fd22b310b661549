import { describe, expect, it } from 'vitest';
import { PollLoop, livePollDelay, type Timers } from './poll-loop';

describe('livePollDelay', () => {
  it.each([
    { phase: 'recording', hidden: false, delay: 34 },
    { phase: 'loop_playback', hidden: false, delay: 34 },
    { phase: 'playback_once', hidden: false, delay: 34 },
    { phase: 'idle', hidden: false, delay: 150 },
    { phase: 'recording', hidden: true, delay: 300 },
    { phase: 'idle', hidden: true, delay: 300 },
  ])('$phase (hidden: $hidden) waits $delay ms', ({ phase, hidden, delay }) => {
    expect(livePollDelay(phase, hidden)).toBe(delay);
  });
});

/** Timers that run only when the test says so. */
class ManualTimers implements Timers {
  scheduled: { run: () => void; ms: number; cleared: boolean }[] = [];
  setTimeout(run: () => void, ms: number) {
    const timer = { run, ms, cleared: false };
    this.scheduled.push(timer);
    return timer;
  }
  clearTimeout(handle: unknown) {
    (handle as { cleared: boolean }).cleared = true;
  }
  get live() {
    return this.scheduled.filter((timer) => !timer.cleared);
  }
}

/** A load that finishes when the test resolves it. */
function controlledLoad() {
  const finishers: (() => void)[] = [];
  const load = () => new Promise<void>((resolve) => finishers.push(resolve));
  return { load, finishers };
}

async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

describe('PollLoop', () => {
  it('schedules the next load only after the previous one finished', async () => {
    const timers = new ManualTimers();
    const { load, finishers } = controlledLoad();
    const loop = new PollLoop(load, () => 500, timers);
    loop.start();
    expect(finishers).toHaveLength(1);
    expect(timers.scheduled).toHaveLength(0);
    finishers[0]();
    await settle();
    expect(timers.live.map((timer) => timer.ms)).toEqual([500]);
    timers.live[0].run();
    expect(finishers).toHaveLength(2);
  });

  it('asks for the delay after each load', async () => {
    const timers = new ManualTimers();
    const delays = [34, 150];
    const loop = new PollLoop(() => Promise.resolve(), () => delays.shift() ?? 300, timers);
    loop.start();
    await settle();
    timers.scheduled[0].run();
    await settle();
    expect(timers.scheduled.map((timer) => timer.ms)).toEqual([34, 150]);
  });

  it('schedules nothing once stopped, also for a load that finishes later', async () => {
    const timers = new ManualTimers();
    const { load, finishers } = controlledLoad();
    const loop = new PollLoop(load, () => 500, timers);
    loop.start();
    loop.stop();
    finishers[0]();
    await settle();
    expect(timers.scheduled).toHaveLength(0);
  });

  it('cancels the waiting timer when stopped', async () => {
    const timers = new ManualTimers();
    const loop = new PollLoop(() => Promise.resolve(), () => 500, timers);
    loop.start();
    await settle();
    loop.stop();
    expect(timers.live).toHaveLength(0);
  });
});
