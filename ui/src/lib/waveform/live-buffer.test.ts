import { describe, expect, it } from 'vitest';
import { KEPT_LEVELS, LiveWaveformBuffer } from './live-buffer';

function levelsUpTo(newest: number, count: number, value = 0.5): number[] {
  return new Array(Math.min(count, newest)).fill(value);
}

function fedBuffer(newest: number, now = 0): LiveWaveformBuffer {
  const buffer = new LiveWaveformBuffer();
  buffer.accept(levelsUpTo(newest, 40), newest, 1, 50, now);
  return buffer;
}

describe('LiveWaveformBuffer.accept', () => {
  it('numbers the values so the last one is the sequence and drops numbers of 0 or below', () => {
    const buffer = new LiveWaveformBuffer();
    buffer.accept([0.1, 0.2, 0.3, 0.4], 2, 1, 50, 0);
    expect([buffer.level(-1), buffer.level(0), buffer.level(1), buffer.level(2)]).toEqual([0, 0, 0.3, 0.4]);
    expect(buffer.latest).toBe(2);
  });

  it('clamps stored values', () => {
    const buffer = new LiveWaveformBuffer();
    buffer.accept([5, -1, Number.NaN], 3, 1, 50, 0);
    expect([buffer.level(1), buffer.level(2), buffer.level(3)]).toEqual([1, 0, 0]);
  });

  it.each([
    { name: 'a new epoch', epoch: 2, sequence: 30 },
    { name: 'a lower sequence', epoch: 1, sequence: 5 },
  ])('restarts on $name', ({ epoch, sequence }) => {
    const buffer = fedBuffer(20);
    buffer.accept([0.9], sequence, epoch, 50, 100);
    expect(buffer.latest).toBe(sequence);
    expect(buffer.cursor).toBe(sequence - 2);
    expect(buffer.primed).toBe(true);
    expect(buffer.level(10)).toBe(0);
    expect(buffer.level(sequence)).toBe(0.9);
  });

  it('ignores a reply that brings nothing newer', () => {
    const buffer = fedBuffer(20);
    buffer.accept([1, 1, 1], 20, 1, 50, 10);
    expect(buffer.level(20)).toBe(0.5);
  });

  it('primes only once two levels exist', () => {
    const buffer = new LiveWaveformBuffer();
    buffer.accept([0.5], 1, 1, 50, 0);
    expect(buffer.primed).toBe(false);
    expect(buffer.advance(40)).toBe(0);
    buffer.accept([0.5, 0.5], 2, 1, 50, 40);
    expect(buffer.primed).toBe(true);
    expect(buffer.cursor).toBe(0);
  });

  it.each([
    { name: 'a missing', value: Number.NaN, expected: 50 },
    { name: 'a zero', value: 0, expected: 1 },
    { name: 'a given', value: 20, expected: 20 },
  ])('takes $name sample length', ({ value, expected }) => {
    const buffer = new LiveWaveformBuffer();
    buffer.accept([0.5, 0.5, 0.5], 3, 1, value, 0);
    expect(buffer.sampleMs).toBe(expected);
  });

  it('jumps when the cursor falls more than 96 levels behind', () => {
    const buffer = fedBuffer(10);
    buffer.accept([0.5], 96 + 8, 1, 50, 10); // 96 behind: no jump
    expect(buffer.cursor).toBe(8);
    buffer.accept([0.5], 96 + 9, 1, 50, 20); // 97 behind: jump
    expect(buffer.cursor).toBe(96 + 7);
  });

  it('keeps at most 288 levels behind the newest however long the take', () => {
    const buffer = new LiveWaveformBuffer();
    for (let newest = 2; newest <= 5000; newest += 2) buffer.accept([0.5, 0.5], newest, 1, 50, newest);
    expect(buffer.size).toBeLessThanOrEqual(KEPT_LEVELS + 1);
    expect(buffer.level(5000 - KEPT_LEVELS)).toBe(0.5);
    expect(buffer.level(5000 - KEPT_LEVELS - 1)).toBe(0);
  });
});

describe('LiveWaveformBuffer.advance', () => {
  it('scrolls one level per sample length and holds at the newest', () => {
    const buffer = fedBuffer(10, 0); // cursor 8
    expect(buffer.advance(25)).toBeCloseTo(8.5, 12);
    expect(buffer.advance(50)).toBeCloseTo(9, 12);
    expect(buffer.advance(100)).toBeCloseTo(10, 12);
    for (let t = 150; t < 1000; t += 50) expect(buffer.advance(t)).toBe(10);
  });

  it('caps the frame step at 50 ms and ignores a clock going back', () => {
    const buffer = fedBuffer(20, 0); // cursor 18
    expect(buffer.advance(1000)).toBeCloseTo(19, 12);
    expect(buffer.advance(900)).toBeCloseTo(19, 12);
  });

  it.each([
    { lag: 3, speed: 1 },
    { lag: 5, speed: 1.1 },
    { lag: 9, speed: 1.3 },
    { lag: 60, speed: 1.3 },
  ])('catches up at speed $speed when $lag levels behind', ({ lag, speed }) => {
    const buffer = fedBuffer(10, 0); // cursor 8
    buffer.accept([0.5], 8 + lag, 1, 50, 0);
    expect(buffer.cursor).toBe(8);
    expect(buffer.advance(10)).toBeCloseTo(8 + (10 / 50) * speed, 12);
  });

  it('does not move after a reset until primed again', () => {
    const buffer = fedBuffer(20, 0);
    buffer.reset();
    expect(buffer.advance(50)).toBe(0);
    expect(buffer.latest).toBe(0);
  });
});
