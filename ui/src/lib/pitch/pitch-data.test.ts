import { describe, expect, it } from 'vitest';
import { acceptsFrame, readLivePitch, readPitchContour, readPoints, type LivePitch } from './pitch-data';

const points = (count: number) => Array.from({ length: count }, (_, index) => ({ seconds: index * 0.05, hertz: 200 }));
const frame = (changes: Record<string, unknown> = {}) => ({
  epoch: 1,
  sequence: 4,
  active: true,
  current_hertz: 220,
  points: [{ seconds: 0, hertz: 220 }],
  ...changes,
});
const contour = (changes: Record<string, unknown> = {}) => ({ take_id: 't1', duration: 2, points: [], ...changes });

describe('point lists', () => {
  it.each([
    ['unvoiced points', [{ seconds: 0, hertz: null }, { seconds: 0.1, hertz: null }]],
    ['the bounds of the voice range', [{ seconds: 0, hertz: 60 }, { seconds: 0.01, hertz: 800 }]],
    ['as many points as allowed', points(100)],
  ])('takes %s', (_, list) => {
    expect(readPoints(list, 100)).toEqual(list);
  });

  it.each([
    ['not a list', { seconds: 0, hertz: 100 }],
    ['too many points', points(101)],
    ['seconds that repeat', [{ seconds: 1, hertz: 100 }, { seconds: 1, hertz: 100 }]],
    ['seconds that go back', [{ seconds: 1, hertz: 100 }, { seconds: 0.5, hertz: 100 }]],
    ['negative seconds', [{ seconds: -0.1, hertz: 100 }]],
    ['seconds that are not finite', [{ seconds: Infinity, hertz: 100 }]],
    ['seconds missing', [{ hertz: 100 }]],
    ['hertz below 60', [{ seconds: 0, hertz: 59.9 }]],
    ['hertz above 800', [{ seconds: 0, hertz: 800.1 }]],
    ['hertz not a number', [{ seconds: 0, hertz: '220' }]],
    ['hertz missing', [{ seconds: 0 }]],
    ['a point that is not an object', [null]],
  ])('refuses %s as "pitch_invalid"', (_, list) => {
    expect(() => readPoints(list, 100)).toThrow('pitch_invalid');
  });
});

describe('live frames', () => {
  it('takes a frame as the program sends it', () => {
    expect(readLivePitch(frame())).toEqual(frame());
    expect(readLivePitch(frame({ active: false, current_hertz: null, points: [] }))).toMatchObject({ active: false });
  });

  it.each([
    ['a negative epoch', { epoch: -1 }],
    ['a fractional sequence', { sequence: 1.5 }],
    ['an epoch beyond safe integers', { epoch: 2 ** 53 }],
    ['"active" not a boolean', { active: 1 }],
    ['a current pitch out of range', { current_hertz: 900 }],
    ['more than 100 points', { points: points(101) }],
    ['points missing', { points: undefined }],
  ])('refuses %s', (_, changes) => {
    expect(() => readLivePitch(frame(changes))).toThrow('pitch_invalid');
  });

  it.each([null, [], 'frame'])('refuses %j', (value) => {
    expect(() => readLivePitch(value)).toThrow('pitch_invalid');
  });
});

describe('take contours', () => {
  it('takes the contour of the take asked for, up to 600 points', () => {
    expect(readPitchContour(contour({ points: points(600) }), 't1').points).toHaveLength(600);
  });

  it.each([
    ['another take', { take_id: 't2' }],
    ['a duration of 0', { duration: 0 }],
    ['a duration that is not finite', { duration: NaN }],
    ['more than 600 points', { points: points(601) }],
  ])('refuses %s', (_, changes) => {
    expect(() => readPitchContour(contour(changes), 't1')).toThrow('pitch_invalid');
  });
});

describe('acceptsFrame', () => {
  const last = { epoch: 3, sequence: 10 };
  it.each([
    ['the first frame', null, { epoch: 0, sequence: 0 }, true],
    ['a later epoch, whatever its sequence', last, { epoch: 4, sequence: 0 }, true],
    ['the same epoch, a later sequence', last, { epoch: 3, sequence: 11 }, true],
    ['the same epoch and sequence', last, { epoch: 3, sequence: 10 }, true],
    ['the same epoch, an earlier sequence', last, { epoch: 3, sequence: 9 }, false],
    ['an earlier epoch', last, { epoch: 2, sequence: 99 }, false],
  ])('%s', (_, previous, next, accepted) => {
    const candidate: LivePitch = { ...next, active: true, current_hertz: null, points: [] };
    expect(acceptsFrame(previous, candidate)).toBe(accepted);
  });
});
