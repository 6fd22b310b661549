import { describe, expect, it } from 'vitest';
import type { RecorderAction, RunOperation } from '$lib/page-operations';
import { aView, somePreferences } from '$lib/testing/views';
import type { Mode } from '$lib/view-model';
import { chooseMode, followDefaultMode, type ModeState } from './mode-choice';

const settings = (default_mode: Mode, settings_generation: number) =>
  aView({ preferences: somePreferences({ default_mode }), settings_generation });

describe('followDefaultMode', () => {
  it.each([
    ['the first view, Hold & Loop by default', null, settings('hold_loop', 0), false],
    ['the first view, Shadowing by default', null, settings('reference', 0), true],
    ['a saved setting while Shadowing is the default', { mode: 'reference', generation: 3 }, settings('reference', 4), true],
    ['a saved setting re-applies Hold & Loop', { mode: 'hold_loop', generation: 3 }, settings('hold_loop', 4), false],
    ['the default changed to Shadowing', { mode: 'hold_loop', generation: 3 }, settings('reference', 3), true],
    ['the default changed to Continuous', { mode: 'reference', generation: 3 }, settings('continuous', 3), false],
  ])('%s', (_, seen, v, shadowing) => {
    expect(followDefaultMode(seen, v)).toEqual({
      seen: { mode: v.preferences.default_mode, generation: v.settings_generation },
      shadowing,
    });
  });

  it('leaves the flag alone while neither the default nor the generation changed', () => {
    // The user's own choice of Shadowing outlives every poll of an unchanged view.
    expect(followDefaultMode({ mode: 'hold_loop', generation: 5 }, settings('hold_loop', 5))).toBeNull();
    expect(followDefaultMode({ mode: 'reference', generation: 5 }, settings('reference', 5))).toBeNull();
  });
});

/** Runs `chooseMode` against recording steps; `stopReply` is what "local_reference_stop" answers. */
async function stepsOfChoosing(next: Mode, state: ModeState, stopReply: unknown = {}) {
  const sent: string[] = [];
  const run: RunOperation = async <Reply>(name: string, args: Record<string, unknown> = {}) => {
    sent.push(`run ${name} ${JSON.stringify(args)}`);
    return (name === 'local_reference_stop' ? stopReply : {}) as Reply | null;
  };
  const action: RecorderAction = async (name) => {
    sent.push(`action ${name}`);
  };
  await chooseMode(next, state, { run, action, shadow: (on) => sent.push(`shadowing ${on}`) });
  return sent;
}

const idle: ModeState = { current: 'hold_loop', recording: false, playing: false, referenceRun: false };
const shadowingRun: ModeState = { ...idle, current: 'reference', referenceRun: true };

describe('chooseMode', () => {
  it.each<[string, Mode, ModeState, unknown, string[]]>([
    ['Continuous from Hold & Loop', 'continuous', idle, {}, ['shadowing false', 'action continuous']],
    ['Shadowing from Hold & Loop', 'reference', idle, {}, ['shadowing true']],
    ['Hold & Loop from an idle Shadowing', 'hold_loop', { ...idle, current: 'reference' }, {}, ['shadowing false', 'action hold_loop']],
    ['Continuous while a clip plays', 'continuous', { ...idle, playing: true }, {}, ['action stop', 'shadowing false', 'action continuous']],
    ['Shadowing while a clip plays', 'reference', { ...idle, playing: true }, {}, ['action stop', 'shadowing true']],
    ['away from Shadowing during a run', 'hold_loop', shadowingRun, {},
      ['run local_reference_stop {}', 'shadowing false', 'action hold_loop']],
    // The run's own playback is the run's: no "stop" besides the run's stop.
    ['away from a run that plays', 'continuous', { ...shadowingRun, playing: true }, {},
      ['run local_reference_stop {}', 'shadowing false', 'action continuous']],
    ['away from a run whose stop fails', 'hold_loop', shadowingRun, null, ['run local_reference_stop {}']],
    ['away from a playing run whose stop fails', 'continuous', { ...shadowingRun, playing: true }, null, ['run local_reference_stop {}']],
    ['the mode already shown', 'hold_loop', { ...idle, playing: true }, {}, []],
    ['anything while recording', 'continuous', { ...idle, recording: true }, {}, []],
  ])('%s', async (_, next, state, stopReply, expected) => {
    expect(await stepsOfChoosing(next, state, stopReply)).toEqual(expected);
  });
});
