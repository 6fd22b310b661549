import { describe, expect, it } from 'vitest';
import { AudioErrorHelp, audioIssueFor } from './audio-help';

describe('audioIssueFor', () => {
  const startFailed = 'audio_input_start_failed: the device is busy (os error 16)';

  it.each([
    ['a code with its detail', startFailed, startFailed],
    ['white space around it', `  ${startFailed}\n`, startFailed],
    ['an error object', new Error(startFailed), startFailed],
    ['the bare code', 'audio_input_start_failed', 'audio_input_start_failed'],
  ])('finds the help for %s', (_, error, detail) => {
    expect(audioIssueFor(error)).toEqual({
      title: 'audioInputStartFailed',
      hint: 'audioCheckInput',
      settings: 'sound',
      detail,
    });
  });

  it('points access refusals to the microphone settings', () => {
    expect(audioIssueFor('audio_input_access_denied: blocked')?.settings).toBe('microphone');
  });

  it('names no settings page where none helps', () => {
    const issue = audioIssueFor('mic_monitor_stream_failed');
    expect(issue).toEqual({
      title: 'audioMonitoringInterrupted',
      hint: 'audioPickAlternative',
      detail: 'mic_monitor_stream_failed',
    });
    expect(issue && 'settings' in issue).toBe(false);
  });

  it.each([
    ['an unknown code', 'mic_monitor_start_failed'],
    ['the preview error', new Error('preview')],
    ['a code that is only a prefix', 'audio_input'],
    ['an inherited member name', 'constructor'],
    ['the empty text', ''],
    ['a number', 42],
    ['null', null],
    ['undefined', undefined],
    ['a plain object', { message: 'audio_input_unavailable' }],
  ])('gives nothing for %s', (_, error) => {
    expect(audioIssueFor(error)).toBeUndefined();
  });

  it('holds one row for each of the 23 codes', () => {
    expect(Object.keys(AudioErrorHelp)).toHaveLength(23);
  });
});
