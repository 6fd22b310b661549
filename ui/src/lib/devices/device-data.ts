// The replies of the microphone monitor and device commands, checked: a reply
// of another shape counts as a failure of its command.

export interface AudioEndpoint {
  readonly id: string;
  readonly name: string;
}

export interface DeviceLists {
  readonly inputs: readonly AudioEndpoint[];
  readonly outputs: readonly AudioEndpoint[];
}

export type MicMonitorStatus =
  | { readonly kind: 'off' }
  | { readonly kind: 'on' }
  | { readonly kind: 'waiting' | 'failed'; readonly error: string };

export type DeviceTestResult = { readonly kind: 'input'; readonly peak: number } | { readonly kind: 'output' };

export type DeviceDirection = 'input' | 'output';

export const NO_DEVICES: DeviceLists = Object.freeze({ inputs: [], outputs: [] });

function malformed(what: string): never {
  throw new Error(`malformed reply: ${what}`);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function readEndpoints(value: unknown): AudioEndpoint[] {
  if (!Array.isArray(value)) malformed('device list');
  return value.map((entry: unknown) => {
    if (!isRecord(entry) || typeof entry.id !== 'string' || typeof entry.name !== 'string') malformed('device');
    return { id: entry.id, name: entry.name };
  });
}

export function readDeviceLists(value: unknown): DeviceLists {
  if (!isRecord(value)) malformed('device lists');
  return { inputs: readEndpoints(value.inputs), outputs: readEndpoints(value.outputs) };
}

export function readMonitorStatus(value: unknown): MicMonitorStatus {
  if (!isRecord(value)) malformed('monitor status');
  const { kind, error } = value;
  if (kind === 'off' || kind === 'on') return { kind };
  if ((kind === 'waiting' || kind === 'failed') && typeof error === 'string') return { kind, error };
  return malformed('monitor status');
}

export function readDeviceTest(value: unknown): DeviceTestResult {
  if (!isRecord(value)) malformed('device test');
  if (value.kind === 'output') return { kind: 'output' };
  const { peak } = value;
  if (value.kind === 'input' && Number.isInteger(peak) && Number(peak) >= 0 && Number(peak) <= 255) {
    return { kind: 'input', peak: Number(peak) };
  }
  return malformed('device test');
}
