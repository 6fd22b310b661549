import { beforeEach, describe, expect, it } from 'vitest';
import { CommandScript } from '$lib/testing/command-script';
import { MicMonitorController, SELECTION_KEYS, type KeptValues } from './mic-monitor.svelte';

class MemoryStorage implements KeptValues {
  values = new Map<string, string>();
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
}

const broken: KeptValues = {
  getItem: () => {
    throw new Error('storage off');
  },
  setItem: () => {
    throw new Error('storage off');
  },
};

describe('MicMonitorController', () => {
  let script: CommandScript;
  let storage: MemoryStorage;
  let monitor: MicMonitorController;

  beforeEach(() => {
    script = new CommandScript();
    storage = new MemoryStorage();
    storage.setItem('twk.micMonitorInput', 'mic-1');
    monitor = new MicMonitorController({ invoke: script.invoke, storage: () => storage });
  });

  async function switchedOn() {
    const toggled = monitor.toggle();
    script.answer('set_mic_monitor', { kind: 'on' });
    await toggled;
  }

  it.each([
    ['the kept ids', () => storage, { inputId: 'mic-1', outputId: '' }],
    ['the defaults when nothing is kept', () => new MemoryStorage(), { inputId: '', outputId: '' }],
    ['the defaults when the storage fails', () => broken, { inputId: '', outputId: '' }],
  ])('starts from %s', (_, kept, selection) => {
    expect(new MicMonitorController({ invoke: script.invoke, storage: kept }).selection).toEqual(selection);
  });

  it.each([
    [{ kind: 'off' }, false, false, undefined],
    [{ kind: 'on' }, true, false, undefined],
    [{ kind: 'waiting', error: 'mic_monitor_input_unavailable: gone' }, true, false, 'audioInputMissing'],
    [{ kind: 'failed', error: 'mic_monitor_stream_failed' }, false, true, 'audioMonitoringInterrupted'],
    [{ kind: 'failed', error: 'something else' }, false, true, undefined],
  ])('status %j: enabled %s, failed %s, issue %s', async (status, enabled, failed, title) => {
    const refreshed = monitor.refreshStatus();
    script.answer('mic_monitor_status', status);
    await refreshed;
    expect([monitor.enabled, monitor.failed, monitor.issue?.title]).toEqual([enabled, failed, title]);
  });

  it('switches on with the chosen devices and off again', async () => {
    await switchedOn();
    const off = monitor.toggle();
    script.answer('set_mic_monitor', { kind: 'off' });
    await off;
    expect(script.sent()).toEqual([
      ['set_mic_monitor', { enabled: true, inputId: 'mic-1', outputId: '' }],
      ['set_mic_monitor', { enabled: false, inputId: 'mic-1', outputId: '' }],
    ]);
    expect(monitor.enabled).toBe(false);
  });

  it('keeps the status of a failed switch and shows its issue until the next switch', async () => {
    const toggled = monitor.toggle();
    expect(monitor.pending).toBe(true);
    script.fail('set_mic_monitor', 'mic_monitor_output_start_failed: busy');
    await toggled;
    expect(monitor.pending).toBe(false);
    expect(monitor.status).toEqual({ kind: 'off' });
    expect([monitor.failed, monitor.issue?.title]).toEqual([true, 'audioOutputStartFailed']);
    await switchedOn();
    expect(monitor.failed).toBe(false);
  });

  it('lets a switch have the last word over a status request started before it', async () => {
    const refreshed = monitor.refreshStatus();
    const toggled = monitor.toggle();
    script.answer('mic_monitor_status', { kind: 'off' });
    await refreshed;
    script.answer('set_mic_monitor', { kind: 'on' });
    await toggled;
    expect(monitor.status).toEqual({ kind: 'on' });
    // A late status that arrives after the switch is dropped as well.
    const again = monitor.refreshStatus();
    const off = monitor.toggle();
    script.answer('mic_monitor_status', { kind: 'on' });
    script.answer('set_mic_monitor', { kind: 'off' });
    await Promise.all([again, off]);
    expect(monitor.status).toEqual({ kind: 'off' });
  });

  it('asks for the status once at a time, and not during a switch', async () => {
    void monitor.refreshStatus();
    void monitor.refreshStatus();
    void monitor.toggle();
    void monitor.refreshStatus();
    expect(script.sent().map(([command]) => command)).toEqual(['mic_monitor_status', 'set_mic_monitor']);
  });

  it('ignores a failed status request', async () => {
    const refreshed = monitor.refreshStatus();
    script.fail('mic_monitor_status', 'monitor_unavailable');
    await refreshed;
    expect([monitor.status, monitor.failed]).toEqual([{ kind: 'off' }, false]);
  });

  it('loads the device lists once at a time and keeps the old ones when that fails', async () => {
    const lists = { inputs: [{ id: 'mic-1', name: 'Mic' }], outputs: [] };
    const first = monitor.refreshDevices();
    void monitor.refreshDevices();
    expect(monitor.loadingDevices).toBe(true);
    script.answer('mic_monitor_devices', lists);
    await first;
    const second = monitor.refreshDevices();
    script.fail('mic_monitor_devices', 'mic_monitor_devices_failed');
    await second;
    expect(script.calls).toHaveLength(2);
    expect([monitor.devices, monitor.deviceListFailed, monitor.loadingDevices]).toEqual([lists, true, false]);
    const third = monitor.refreshDevices();
    expect(monitor.deviceListFailed).toBe(false);
    script.answer('mic_monitor_devices', { inputs: 'none' });
    await third;
    expect(monitor.deviceListFailed).toBe(true);
  });

  describe('chooseDevice', () => {
    it('while off: takes the id, keeps it and sends nothing', async () => {
      await monitor.chooseDevice('outputId', 'phones');
      expect(monitor.selection).toEqual({ inputId: 'mic-1', outputId: 'phones' });
      expect(storage.getItem('twk.micMonitorOutput')).toBe('phones');
      expect(script.calls).toHaveLength(0);
    });

    it.each([
      ['a new output switches in place', 'outputId', 'phones', 'on', { enabled: true, inputId: 'mic-1', outputId: 'phones' }, true],
      ['a new input turns the monitor off', 'inputId', 'mic-2', 'off', { enabled: false, inputId: 'mic-1', outputId: '' }, false],
    ] as const)('while on: %s', async (_, field, id, kind, sent, enabled) => {
      await switchedOn();
      const chosen = monitor.chooseDevice(field, id);
      script.answer('set_mic_monitor', { kind });
      await chosen;
      expect(script.sent().at(-1)).toEqual(['set_mic_monitor', sent]);
      expect([monitor.enabled, monitor.selection[field]]).toEqual([enabled, id]);
      expect(storage.getItem(SELECTION_KEYS[field])).toBe(id);
    });

    it('refuses the choice when its switch fails', async () => {
      await switchedOn();
      const chosen = monitor.chooseDevice('outputId', 'phones');
      script.fail('set_mic_monitor', 'mic_monitor_output_unavailable');
      await chosen;
      expect(monitor.selection.outputId).toBe('');
      expect(monitor.issue?.title).toBe('audioOutputMissing');
    });

    it('clears a failed status once a device is chosen while off', async () => {
      const refreshed = monitor.refreshStatus();
      script.answer('mic_monitor_status', { kind: 'failed', error: 'mic_monitor_stream_failed' });
      await refreshed;
      await monitor.chooseDevice('inputId', '');
      expect([monitor.status, monitor.failed]).toEqual([{ kind: 'off' }, false]);
    });

    it('does nothing for the chosen id or during a switch, and survives a storage that fails', async () => {
      await monitor.chooseDevice('inputId', 'mic-1');
      const toggled = monitor.toggle();
      await monitor.chooseDevice('outputId', 'phones');
      expect(monitor.selection.outputId).toBe('');
      script.answer('set_mic_monitor', { kind: 'on' });
      await toggled;
      expect(script.calls).toHaveLength(1);
      const failing = new MicMonitorController({ invoke: script.invoke, storage: () => broken });
      await failing.chooseDevice('outputId', 'phones');
      expect(failing.selection.outputId).toBe('phones');
    });
  });
});
