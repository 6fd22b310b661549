import { describe, expect, it } from 'vitest';
import { previewError } from '$lib/shell';
import { describeFailure, miniFailureLine } from './failure-text';

// Messages show as their keys so that the table reads plainly.
const t = (key: string) => `<${key}>`;

describe('describeFailure', () => {
  it.each<[string, unknown, string]>([
    ['settings code', 'settings_invalid: theme', '<settingsError>'],
    ['invalid setting', 'invalid_setting: daily_goal', '<settingsError>'],
    ['reference code', 'reference_busy', '<refError>'],
    ['revision conflict', 'revision_conflict: take a', '<conflict>'],
    ['unsupported import', 'unsupported_audio_format: x.txt', '<importUnsupported>'],
    ['import too large', 'audio_too_large', '<importTooLarge>'],
    ['export encoding', 'audio_encode_failed: no encoder', '<exportFailed> · audio_encode_failed: no encoder'],
    ['the preview', previewError(), '<preview>'],
    ['the preview text', 'Error: preview', '<preview>'],
    ['text that only contains the preview text', 'Error: preview later', '<error> · Error: preview later'],
    ['other text', 'take_not_found', '<error> · take_not_found'],
    ['an error object', new Error('boom'), '<error> · Error: boom'],
    ['settings before reference', 'settings_reference_', '<settingsError>'],
    ['reference before conflict', 'reference_x revision_conflict', '<refError>'],
  ])('%s', (_, error, line) => {
    expect(describeFailure(error, t)).toEqual({ line });
  });

  it.each([
    ['a text', ' audio_input_access_denied: refused ', 'audioInputAccessDenied', 'audio_input_access_denied: refused'],
    ['an error object', new Error('audio_capture_empty'), 'audioCaptureEmpty', 'audio_capture_empty'],
    ['a monitor code', 'mic_monitor_stream_failed: gone', 'audioMonitoringInterrupted', 'mic_monitor_stream_failed: gone'],
  ])('an audio code in %s opens the help', (_, error, title, detail) => {
    const notice = describeFailure(error, t);
    expect(notice).toMatchObject({ help: { title, detail } });
  });

  it('a take not saved yet opens its dialog with why', () => {
    expect(describeFailure('take_not_saved: No space left on device (os error 28)', t)).toEqual({
      unsavedTake: 'No space left on device (os error 28)',
    });
  });
});

describe('miniFailureLine', () => {
  it.each([
    ['mini_reference_busy', '<miniReferenceBusy>'],
    ['window_failed: mini_reference_busy', '<miniReferenceBusy>'],
    ['window_failed', '<miniError>'],
    [previewError(), '<miniError>'],
  ])('%s', (error, line) => expect(miniFailureLine(error, t)).toBe(line));
});
