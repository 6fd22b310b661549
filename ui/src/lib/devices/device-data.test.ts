import { describe, expect, it } from 'vitest';
import { readDeviceLists, readDeviceTest, readMonitorStatus } from './device-data';

describe('monitor replies', () => {
  it.each([
    ['status off', () => readMonitorStatus({ kind: 'off' }), { kind: 'off' }],
    ['status waiting', () => readMonitorStatus({ kind: 'waiting', error: 'e' }), { kind: 'waiting', error: 'e' }],
    ['an input test', () => readDeviceTest({ kind: 'input', peak: 255 }), { kind: 'input', peak: 255 }],
    ['an output test', () => readDeviceTest({ kind: 'output' }), { kind: 'output' }],
    ['device lists', () => readDeviceLists({ inputs: [{ id: 'a', name: 'A' }], outputs: [] }), { inputs: [{ id: 'a', name: 'A' }], outputs: [] }],
  ])('reads %s', (_, read, value) => {
    expect(read()).toEqual(value);
  });

  it.each([
    ['a status of an unknown kind', () => readMonitorStatus({ kind: 'paused' })],
    ['a failed status without its error', () => readMonitorStatus({ kind: 'failed' })],
    ['a peak above 255', () => readDeviceTest({ kind: 'input', peak: 256 })],
    ['a fractional peak', () => readDeviceTest({ kind: 'input', peak: 1.5 })],
    ['a test of no kind', () => readDeviceTest({ peak: 3 })],
    ['a device without a name', () => readDeviceLists({ inputs: [{ id: 'a' }], outputs: [] })],
    ['lists without outputs', () => readDeviceLists({ inputs: [] })],
  ])('refuses %s', (_, read) => {
    expect(read).toThrow('malformed reply');
  });
});
