import { describe, expect, it } from 'vitest';
import { audioIssueFor } from '$lib/audio-help';
import { deviceOptions, deviceTestView, monitorWarning, settingsFeedback, type DeviceTest } from './monitor-text';

const t = (key: string) => `<${key}>`;
const issue = audioIssueFor('mic_monitor_output_unavailable');

describe('monitor lines', () => {
  it.each([
    ['all well', { issue: undefined, failed: false }, null, null],
    ['an issue', { issue, failed: true }, '<audioOutputMissing>. <audioChooseMonitorOutput>', '<audioOutputMissing>. <audioChooseMonitorOutput>'],
    ['a failure without an issue', { issue: undefined, failed: true }, '<micMonitoringFailed>', '<micMonitoringFailed>'],
    ['a failed device list', { issue, failed: true, deviceListFailed: true }, '<audioOutputMissing>. <audioChooseMonitorOutput>', '<audioDevicesFailed>'],
  ])('%s', (_, monitor, warning, feedback) => {
    expect(monitorWarning(monitor, t)).toBe(warning);
    expect(settingsFeedback(monitor, t)).toBe(feedback);
  });
});

describe('deviceOptions', () => {
  const devices = [
    { id: 'a', name: 'Desk mic' },
    { id: 'b', name: 'Headset' },
  ];
  const system = { value: '', label: '<audioSystemDefault>', disabled: false };
  const listed = [system, { value: 'a', label: 'Desk mic', disabled: false }, { value: 'b', label: 'Headset', disabled: false }];

  it.each([
    ['the system default chosen', devices, '', listed],
    ['a listed device chosen', devices, 'b', listed],
    ['a device gone: kept, disabled', devices, 'gone', [...listed, { value: 'gone', label: '<audioDeviceDisconnected>', disabled: true }]],
    ['no devices at all', [], '', [system]],
  ])('%s', (_, list, selected, options) => {
    expect(deviceOptions(list, selected, t)).toEqual(options);
  });
});

describe('deviceTestView', () => {
  it.each<[string, 'input' | 'output', DeviceTest, string, number | null]>([
    ['an input test running', 'input', { kind: 'running' }, '<audioTestingInput>', null],
    ['an output test running', 'output', { kind: 'running' }, '<audioTestingOutput>', null],
    ['an input that hears something', 'input', { kind: 'done', result: { kind: 'input', peak: 42 } }, '<audioInputDetected>', 42],
    ['a silent input', 'input', { kind: 'done', result: { kind: 'input', peak: 0 } }, '<audioInputSilent>', 0],
    ['an output played', 'output', { kind: 'done', result: { kind: 'output' } }, '<audioTestOutputPlayed>', null],
    ['a known audio failure', 'input', { kind: 'failed', error: 'mic_monitor_input_start_failed' }, '<audioInputStartFailed>. <audioChooseMonitorInput>', null],
    ['another failure', 'output', { kind: 'failed', error: 'monitor_unavailable' }, '<audioDeviceTestFailed>', null],
  ])('%s', (_, direction, test, text, peak) => {
    expect(deviceTestView(direction, test, t)).toEqual({ text, peak });
  });
});
