// The page's side of the microphone monitor (the microphone heard through an
// output device): the device lists, the chosen input and output, the status
// the program reports, and switching on and off. One instance lives as long as
// the main page; the title bar's button and the audio device settings show it.
import { audioIssueFor, type AudioIssue } from '$lib/audio-help';
import { invokeCommand, type CommandCall } from '$lib/shell';
import { NO_DEVICES, readDeviceLists, readMonitorStatus, type DeviceLists, type MicMonitorStatus } from './device-data';

export interface DeviceSelection {
  /** Endpoint ids; empty for the system's default device. */
  readonly inputId: string;
  readonly outputId: string;
}

export type DeviceField = keyof DeviceSelection;

/** Where each choice is kept between runs of the program. */
export const SELECTION_KEYS: Readonly<Record<DeviceField, string>> = {
  inputId: 'twk.micMonitorInput',
  outputId: 'twk.micMonitorOutput',
};

/** The part of the local storage the controller uses; its failures are ignored. */
export type KeptValues = Pick<Storage, 'getItem' | 'setItem'>;

export interface MicMonitorParts {
  invoke: CommandCall;
  storage: () => KeptValues;
}

const pageParts: MicMonitorParts = {
  invoke: (command, args) => invokeCommand(command, args),
  storage: () => window.localStorage,
};

function keptId(parts: MicMonitorParts, field: DeviceField): string {
  try {
    return parts.storage().getItem(SELECTION_KEYS[field]) ?? '';
  } catch {
    return '';
  }
}

export class MicMonitorController {
  devices = $state.raw<DeviceLists>(NO_DEVICES);
  selection = $state.raw<DeviceSelection>({ inputId: '', outputId: '' });
  loadingDevices = $state(false);
  deviceListFailed = $state(false);
  pending = $state(false);
  status = $state.raw<MicMonitorStatus>({ kind: 'off' });
  /** The last failed switch; its issue when the error is a known audio error. */
  localError = $state.raw<{ issue: AudioIssue | undefined } | null>(null);
  #statusGeneration = 0;
  #statusBusy = false;
  #parts: MicMonitorParts;

  constructor(parts: MicMonitorParts = pageParts) {
    this.#parts = parts;
    this.selection = { inputId: keptId(parts, 'inputId'), outputId: keptId(parts, 'outputId') };
  }

  get enabled(): boolean {
    return this.status.kind === 'on' || this.status.kind === 'waiting';
  }

  get failed(): boolean {
    return this.localError !== null || this.status.kind === 'failed';
  }

  get issue(): AudioIssue | undefined {
    if (this.localError) return this.localError.issue;
    return this.status.kind === 'failed' || this.status.kind === 'waiting' ? audioIssueFor(this.status.error) : undefined;
  }

  async refreshDevices(): Promise<void> {
    if (this.loadingDevices) return;
    this.loadingDevices = true;
    this.deviceListFailed = false;
    try {
      this.devices = readDeviceLists(await this.#parts.invoke('mic_monitor_devices'));
    } catch {
      this.deviceListFailed = true;
    } finally {
      this.loadingDevices = false;
    }
  }

  /** Asks for the status; a switch that starts meanwhile has the last word. */
  async refreshStatus(): Promise<void> {
    if (this.pending || this.#statusBusy) return;
    this.#statusBusy = true;
    const generation = this.#statusGeneration;
    try {
      const status = readMonitorStatus(await this.#parts.invoke('mic_monitor_status'));
      if (generation === this.#statusGeneration) this.status = status;
    } catch {
      // The next tick of the overview loop asks again.
    } finally {
      this.#statusBusy = false;
    }
  }

  async toggle(): Promise<void> {
    if (!this.pending) await this.#switch(!this.enabled);
  }

  /**
   * Chooses a device. A running monitor changes its output in place but
   * stops for a new input; when that switch fails, the choice is refused.
   */
  async chooseDevice(field: DeviceField, id: string): Promise<void> {
    if (this.pending || this.selection[field] === id) return;
    if (this.enabled) {
      const switched =
        field === 'outputId' ? await this.#switch(true, { ...this.selection, outputId: id }) : await this.#switch(false);
      if (!switched) return;
    }
    this.selection = { ...this.selection, [field]: id };
    this.localError = null;
    if (!this.enabled) this.status = { kind: 'off' };
    try {
      this.#parts.storage().setItem(SELECTION_KEYS[field], id);
    } catch {
      // The choice holds for this run of the program.
    }
  }

  /** Answers whether the monitor ended up as asked. */
  async #switch(enabled: boolean, selection: DeviceSelection = this.selection): Promise<boolean> {
    this.pending = true;
    this.localError = null;
    this.#statusGeneration += 1;
    try {
      const reply = await this.#parts.invoke('set_mic_monitor', { enabled, ...selection });
      this.status = readMonitorStatus(reply);
      return enabled ? this.enabled : this.status.kind === 'off';
    } catch (error) {
      this.localError = { issue: audioIssueFor(error) };
      return false;
    } finally {
      this.pending = false;
    }
  }
}
