// The texts and choices that show the microphone monitor and the device tests.
import { audioIssueFor, type AudioIssue } from '$lib/audio-help';
import type { Translate } from '$lib/page-operations';
import type { AudioEndpoint, DeviceDirection, DeviceTestResult } from './device-data';

/** An issue as one line: its title, ". " and its advice. */
export function issueLine(issue: AudioIssue, t: Translate): string {
  return `${t(issue.title)}. ${t(issue.hint)}`;
}

/** What the page reads of the monitor for its lines. */
export interface MonitorTrouble {
  readonly issue: AudioIssue | undefined;
  readonly failed: boolean;
  readonly deviceListFailed?: boolean;
}

/** The main page's warning line under the title bar; null when all is well. */
export function monitorWarning(monitor: MonitorTrouble, t: Translate): string | null {
  if (monitor.issue) return issueLine(monitor.issue, t);
  return monitor.failed ? t('micMonitoringFailed') : null;
}

/** The feedback line under the device settings: a failed device list comes first. */
export function settingsFeedback(monitor: MonitorTrouble, t: Translate): string | null {
  return monitor.deviceListFailed ? t('audioDevicesFailed') : monitorWarning(monitor, t);
}

export interface DeviceOption {
  readonly value: string;
  readonly label: string;
  readonly disabled: boolean;
}

/**
 * The system default, then the devices, then a chosen device that is no
 * longer listed, so that the choice stays visible.
 */
export function deviceOptions(devices: readonly AudioEndpoint[], selectedId: string, t: Translate): DeviceOption[] {
  const options = [
    { value: '', label: t('audioSystemDefault'), disabled: false },
    ...devices.map((device) => ({ value: device.id, label: device.name, disabled: false })),
  ];
  if (selectedId !== '' && !devices.some((device) => device.id === selectedId)) {
    options.push({ value: selectedId, label: t('audioDeviceDisconnected'), disabled: true });
  }
  return options;
}

/** A row's device test: running, done with the program's result, or failed with its error. */
export type DeviceTest =
  | { readonly kind: 'running' }
  | { readonly kind: 'done'; readonly result: DeviceTestResult }
  | { readonly kind: 'failed'; readonly error: unknown };

export interface DeviceTestView {
  readonly text: string;
  /** The input's peak in percent, with its meter and figure; null for anything else. */
  readonly peak: number | null;
}

export function deviceTestView(direction: DeviceDirection, test: DeviceTest, t: Translate): DeviceTestView {
  if (test.kind === 'running') return { text: t(direction === 'input' ? 'audioTestingInput' : 'audioTestingOutput'), peak: null };
  if (test.kind === 'failed') {
    const issue = audioIssueFor(test.error);
    return { text: issue ? issueLine(issue, t) : t('audioDeviceTestFailed'), peak: null };
  }
  if (test.result.kind === 'output') return { text: t('audioTestOutputPlayed'), peak: null };
  const { peak } = test.result;
  return { text: t(peak > 0 ? 'audioInputDetected' : 'audioInputSilent'), peak };
}
