import { describe, expect, it } from 'vitest';
import { miniErrorKey } from './error-text';

describe('miniErrorKey', () => {
  it.each([
    { name: 'an audio error', error: 'audio_input_unavailable: no device', key: 'audioInputMissing' },
    { name: 'an audio error object', error: new Error(' audio_capture_empty '), key: 'audioCaptureEmpty' },
    { name: 'the reference-run refusal', error: 'mini_reference_busy', key: 'miniReferenceBusy' },
    { name: 'a refusal that carries it', error: new Error('failed: mini_reference_busy'), key: 'miniReferenceBusy' },
    { name: 'a take not saved yet', error: 'take_not_saved: No space left on device (os error 28)', key: 'takeNotSavedLine' },
    { name: 'another error', error: 'unknown_floating_action', key: 'miniError' },
    { name: 'the preview error', error: new Error('preview'), key: 'miniError' },
    { name: 'a value without text', error: 42, key: 'miniError' },
  ])('of $name is $key', ({ error, key }) => {
    expect(miniErrorKey(error)).toBe(key);
  });
});
