import { describe, expect, it } from 'vitest';
import { playbackPosition, playedFraction, type PlaybackClock } from './playback-position';

const base: PlaybackClock = {
  reportedMs: 1000,
  reportedAt: 0,
  drawnMs: 0,
  now: 200,
  durationMs: 4000,
  loop: false,
  paused: false,
  reducedMotion: false,
};

describe('playbackPosition', () => {
  it.each([
    { name: 'extrapolates from the report', clock: {}, expected: 1200 },
    { name: 'holds while paused', clock: { paused: true }, expected: 1000 },
    { name: 'holds under reduced motion', clock: { reducedMotion: true }, expected: 1000 },
    { name: 'stops at the end of a single pass', clock: { now: 9000 }, expected: 4000 },
    { name: 'wraps in a loop', clock: { loop: true, now: 3500 }, expected: 500 },
    { name: 'wraps a report past the end in a loop', clock: { loop: true, reportedMs: 8100, now: 0 }, expected: 100 },
    { name: 'keeps the drawn one on a small step back', clock: { drawnMs: 1400 }, expected: 1400 },
    { name: 'takes a step back of 250 ms or more', clock: { drawnMs: 1450 }, expected: 1200 },
    { name: 'restarts at a new loop pass', clock: { loop: true, drawnMs: 3990, now: 3100 }, expected: 100 },
    { name: 'moves forward past the drawn one', clock: { drawnMs: 1100 }, expected: 1200 },
  ])('$name', ({ clock, expected }) => {
    expect(playbackPosition({ ...base, ...clock })).toBe(expected);
  });
});

describe('playedFraction', () => {
  it.each([
    { position: 1000, duration: 4000, expected: 0.25 },
    { position: 5000, duration: 4000, expected: 1 },
    { position: -10, duration: 4000, expected: 0 },
    { position: 100, duration: 0, expected: 0 },
  ])('$position of $duration is $expected', ({ position, duration, expected }) => {
    expect(playedFraction(position, duration)).toBe(expected);
  });
});
