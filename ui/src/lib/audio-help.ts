// Help for the user in place of a raw audio error: what failed, what to try,
// and which system settings page helps.
import { errorMessage } from './error-text';

export type SettingsPage = 'sound' | 'microphone';

export interface AudioIssue {
  /** Message key of the heading. */
  title: string;
  /** Message key of the advice. */
  hint: string;
  settings?: SettingsPage;
  /** The whole error text, trimmed. */
  detail: string;
}

type AudioHelpRow = Omit<AudioIssue, 'detail'>;

function row(title: string, hint: string, settings?: SettingsPage): AudioHelpRow {
  return settings ? { title, hint, settings } : { title, hint };
}

export const AudioErrorHelp: Readonly<Record<string, AudioHelpRow>> = Object.freeze({
  audio_input_unavailable: row('audioInputMissing', 'audioCheckInput', 'sound'),
  audio_output_unavailable: row('audioOutputMissing', 'audioCheckOutput', 'sound'),
  audio_input_access_denied: row('audioInputAccessDenied', 'audioCheckPermission', 'microphone'),
  audio_input_start_failed: row('audioInputStartFailed', 'audioCheckInput', 'sound'),
  audio_output_start_failed: row('audioOutputStartFailed', 'audioCheckOutput', 'sound'),
  audio_input_format: row('audioInputFormat', 'audioChangeInputFormat', 'sound'),
  audio_output_format: row('audioOutputFormat', 'audioChangeOutputFormat', 'sound'),
  audio_input_interrupted: row('audioInputInterrupted', 'audioCheckInput', 'sound'),
  audio_capture_empty: row('audioCaptureEmpty', 'audioTryLongerRecording'),
  audio_playback_empty: row('audioPlaybackEmpty', 'audioChooseRecording'),
  audio_file_unreadable: row('audioFileUnreadable', 'audioChooseRecording'),
  audio_file_missing: row('audioFileMissing', 'audioChooseRecording'),
  mic_monitor_input_unavailable: row('audioInputMissing', 'audioChooseMonitorInput'),
  mic_monitor_output_unavailable: row('audioOutputMissing', 'audioChooseMonitorOutput'),
  mic_monitor_input_start_failed: row('audioInputStartFailed', 'audioChooseMonitorInput'),
  mic_monitor_output_start_failed: row('audioOutputStartFailed', 'audioChooseMonitorOutput'),
  mic_monitor_input_interrupted: row('audioInputInterrupted', 'audioChooseMonitorInput'),
  mic_monitor_output_interrupted: row('audioOutputInterrupted', 'audioChooseMonitorOutput'),
  mic_monitor_device_ambiguous: row('audioDeviceAmbiguous', 'audioPickAlternative'),
  mic_monitor_unsupported_format: row('audioMonitorFormat', 'audioPickAlternative'),
  mic_monitor_stream_failed: row('audioMonitoringInterrupted', 'audioPickAlternative'),
  mic_monitor_devices_failed: row('audioDeviceListFailed', 'audioDevicesFailed'),
  pitch_recording_in_progress: row('audioPitchRecording', 'audioFinishBeforePitch'),
});

/** The help for an error value, or undefined when its code has none. */
export function audioIssueFor(error: unknown): AudioIssue | undefined {
  const detail = errorMessage(error).trim();
  const code = detail.split(':', 1)[0];
  if (!Object.hasOwn(AudioErrorHelp, code)) return undefined;
  return { ...AudioErrorHelp[code], detail };
}
