import { describe, expect, it } from 'vitest';
import { formatClock } from './clock';

describe('formatClock', () => {
  it.each([
    [0, false, '00:00'],
    [999, false, '00:00'],
    [61_500, false, '01:01'],
    [61_500, true, '01:01.500'],
    [59_999, true, '00:59.999'],
    [7, true, '00:00.007'],
    [3_600_000, false, '60:00'],
    [6_000_000, false, '100:00'],
    [6_000_000, true, '100:00.000'],
  ])('%d ms (milliseconds shown: %s) reads %s', (ms, flag, text) => {
    expect(formatClock(ms, flag)).toBe(text);
  });

  it('leaves the milliseconds out by default', () => {
    expect(formatClock(61_500)).toBe('01:01');
  });

  it.each([false, true])('shows an unknown duration as no text (milliseconds shown: %s)', (flag) => {
    expect(formatClock(null, flag)).toBe('');
  });
});
