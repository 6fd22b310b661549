// The workspace's recording mode: the shadowing flag that follows the
// default mode of the settings, and the steps of choosing another mode.
import type { RecorderAction, RunOperation } from '$lib/page-operations';
import type { Mode, StudioSnapshot } from '$lib/view-model';

/** The default mode and settings generation the shadowing flag last followed. */
export interface SeenDefaults {
  readonly mode: string;
  readonly generation: number;
}

/**
 * The shadowing flag anew when the default mode or the settings generation
 * differs from what was seen (so a settings change re-applies the default),
 * with the values to remember; null while neither changed.
 */
export function followDefaultMode(
  seen: SeenDefaults | null,
  v: StudioSnapshot,
): { seen: SeenDefaults; shadowing: boolean } | null {
  const mode = v.preferences.default_mode ?? 'hold_loop';
  const generation = v.settings_generation ?? 0;
  if (seen && seen.mode === mode && seen.generation === generation) return null;
  return { seen: { mode, generation }, shadowing: mode === 'reference' };
}

/** Where the recorder stands when a mode is chosen. */
export interface ModeState {
  readonly current: Mode;
  readonly recording: boolean;
  readonly playing: boolean;
  readonly referenceRun: boolean;
}

export interface ModeSteps {
  readonly run: RunOperation;
  readonly action: RecorderAction;
  /** Sets the workspace's own shadowing flag. */
  readonly shadow: (on: boolean) => void;
}

/**
 * Chooses mode `next`: a shadowing run is stopped first (and the choice ends
 * there when the stop fails), else a playing clip is stopped; then the flag
 * follows and the recorder switches to a recording mode.
 */
export async function chooseMode(next: Mode, state: ModeState, steps: ModeSteps): Promise<void> {
  if (state.recording || next === state.current) return;
  if (state.referenceRun) {
    if ((await steps.run('local_reference_stop', {})) === null) return;
  } else if (state.playing) {
    await steps.action('stop');
  }
  steps.shadow(next === 'reference');
  if (next !== 'reference') await steps.action(next);
}
