import { describe, expect, it } from 'vitest';
import { aView } from '$lib/testing/views';
import { tellBackgroundError, type ErrorTold } from './background-error';

const reply = (error: string) => aView({ background_error: error === '' ? null : error });

describe('tellBackgroundError', () => {
  it.each<[string, string, string, boolean, ErrorTold]>([
    ['a new error in a shown window', '', 'audio_input_interrupted: gone', true, { told: 'audio_input_interrupted: gone', news: 'audio_input_interrupted: gone' }],
    ['the same error again', 'bridge_failed', 'bridge_failed', true, { told: 'bridge_failed' }],
    ['a changed error', 'bridge_failed', 'store_failed', true, { told: 'store_failed', news: 'store_failed' }],
    ['the error told has gone', 'bridge_failed', '', true, { told: '', gone: true }],
    ['no error, none told', '', '', true, { told: '' }],
    ['a new error in a hidden window', '', 'audio_input_interrupted: gone', false, { told: '' }],
    // The mini window's line goes while it is hidden: a take in "main" succeeded.
    ['the error told has gone while hidden', 'bridge_failed', '', false, { told: '', gone: true }],
    ['a changed error while hidden', 'bridge_failed', 'store_failed', false, { told: 'bridge_failed' }],
  ])('%s', (_, told, error, shown, outcome) => {
    expect(tellBackgroundError(told, reply(error), shown)).toEqual(outcome);
  });

  it('tells an error once per time it comes, and one left while hidden once the window is shown', () => {
    let told = '';
    const tells: (string | undefined)[] = [];
    for (const [error, shown] of [['x', true], ['x', true], ['', true], ['x', true], ['', false], ['y', false], ['y', false], ['y', true], ['y', true]] as const) {
      const outcome = tellBackgroundError(told, reply(error), shown);
      tells.push(outcome.news);
      told = outcome.told;
    }
    expect(tells).toEqual(['x', undefined, undefined, 'x', undefined, undefined, undefined, 'y', undefined]);
  });
});
