import { describe, expect, it } from 'vitest';
import { livePollDelay } from './poll-periods';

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
