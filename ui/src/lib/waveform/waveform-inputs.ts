// What the waveform canvas draws from, and when two of them draw the same.
export type WaveformMode = 'idle' | 'recording' | 'playing';

export interface WaveformInputs {
  bars: readonly (number | null)[];
  mode: WaveformMode;
  sequence: number;
  epoch: number;
  sampleMs: number;
  paused: boolean;
  theme: string;
  positionMs: number;
  durationMs: number;
  loop: boolean;
}

const SCALAR_MEMBERS = ['mode', 'sequence', 'epoch', 'sampleMs', 'paused', 'theme', 'positionMs', 'durationMs', 'loop'] as const;

/** Whether `a` and `b` hold the same values (bars compared element by element). */
export function sameWaveformInputs(a: WaveformInputs, b: WaveformInputs): boolean {
  if (!SCALAR_MEMBERS.every((member) => Object.is(a[member], b[member]))) return false;
  if (a.bars === b.bars) return true;
  return a.bars.length === b.bars.length && a.bars.every((value, index) => Object.is(value, b.bars[index]));
}
