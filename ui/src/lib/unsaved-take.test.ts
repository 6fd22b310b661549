import { describe, expect, it } from 'vitest';
import { unsavedTakeReason } from './unsaved-take';

describe('unsavedTakeReason', () => {
  it.each<[string, unknown, string | undefined]>([
    ['the system message', 'take_not_saved: No space left on device (os error 28)', 'No space left on device (os error 28)'],
    ['an error object', new Error('take_not_saved: Operation not permitted (os error 1)'), 'Operation not permitted (os error 1)'],
    ['the bare code', ' take_not_saved ', ''],
    ['another code', 'audio_capture_empty', undefined],
    ['a code that only begins alike', 'take_not_saved_elsewhere: x', undefined],
    ['the code inside another text', 'failed: take_not_saved: x', undefined],
    ['no text', 42, undefined],
  ])('%s', (_, error, reason) => {
    expect(unsavedTakeReason(error)).toBe(reason);
  });
});
