// What the voice pitch view shows around its chart: which data, the caption
// and current pitch of its readout, and the message over the chart.
import type { AudioIssue } from '$lib/audio-help';
import type { PitchSource } from '$lib/practice/practice-view';
import { currentHertz, pointsOf, type ShownPitch } from './pitch-chart';
import type { LivePitch } from './pitch-data';
import { noteName, noteOf } from './pitch-scale';

export type { PitchSource };

/** The view restarts its loading whenever this changes. */
export function sourceKey(source: PitchSource): string {
  if (source.kind === 'live') return `live:${source.epoch}`;
  if (source.kind === 'take') return `take:${source.id}:${source.revision}`;
  return 'empty';
}

/** While the pitch monitor shows its frame, the view loads nothing of its own (a live recording excepted). */
export function effectiveSource(source: PitchSource, monitorFrame: LivePitch | null): PitchSource {
  return monitorFrame && source.kind !== 'live' ? { kind: 'empty' } : source;
}

export function shownPitch(source: PitchSource, monitorFrame: LivePitch | null, own: ShownPitch): ShownPitch {
  return monitorFrame && source.kind !== 'live' ? { kind: 'live', frame: monitorFrame } : own;
}

export interface Readout {
  /** Message key of the caption. */
  readonly caption: 'pitchLive' | 'voicePitch';
  /** The note name, or "—". */
  readonly note: string;
  /** The frequency with one decimal and " Hz", or null for "not detected". */
  readonly hertz: string | null;
}

export function readout(shown: ShownPitch, source: PitchSource, cursorMs: number | null): Readout {
  const hertz = currentHertz(shown, cursorMs);
  return {
    caption: shown.kind === 'live' || source.kind === 'live' ? 'pitchLive' : 'voicePitch',
    note: hertz === null ? '—' : noteName(noteOf(hertz)),
    hertz: hertz === null ? null : `${hertz.toFixed(1)} Hz`,
  };
}

/** What the view reads of its pitch monitor. */
export interface MonitorView {
  readonly available: boolean;
  readonly failed: boolean;
  readonly issue: AudioIssue | undefined;
}

export interface PitchMessage {
  /** Message key of the text. */
  readonly key: string;
  /** Message key of the tooltip. */
  readonly hint?: string;
}

/** The message over the chart, the first that applies; null when the chart speaks for itself. */
export function pitchMessage(shown: ShownPitch, source: PitchSource, monitor: MonitorView | undefined): PitchMessage | null {
  if (source.kind !== 'live' && monitor?.failed) {
    return monitor.issue ? { key: monitor.issue.title, hint: monitor.issue.hint } : { key: 'pitchMonitorFailed' };
  }
  if (shown.kind === 'empty') return { key: monitor?.available ? 'pitchMonitorIdle' : 'pitchSelect' };
  if (shown.kind === 'loading') return { key: 'pitchLoading' };
  if (shown.kind === 'error') return { key: 'pitchError' };
  return pointsOf(shown).some((point) => point.hertz !== null) ? null : { key: 'pitchNoPitch' };
}
