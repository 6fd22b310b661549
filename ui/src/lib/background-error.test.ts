import { describe, expect, it } from 'vitest';
import { aView } from '$lib/testing/views';
import { tellBackgroundError } from './background-error';

const reply = (error: string) => aView({ background_error: error === '' ? null : error });

describe('tellBackgroundError', () => {
  it.each<[string, string, string, boolean, string | undefined, string]>([
    ['a new error in a shown window', '', 'audio_input_interrupted: gone', true, 'audio_input_interrupted: gone', 'audio_input_interrupted: gone'],
    ['the same error again', 'bridge_failed', 'bridge_failed', true, undefined, 'bridge_failed'],
    ['a changed error', 'bridge_failed', 'store_failed', true, 'store_failed', 'store_failed'],
    ['no error', 'bridge_failed', '', true, undefined, ''],
    ['a new error in a hidden window', '', 'audio_input_interrupted: gone', false, undefined, ''],
    ['an error gone while hidden', 'bridge_failed', '', false, undefined, ''],
    ['a changed error while hidden', 'bridge_failed', 'store_failed', false, undefined, 'bridge_failed'],
  ])('%s', (_, told, error, shown, news, toldAfter) => {
    expect(tellBackgroundError(told, reply(error), shown)).toEqual(news === undefined ? { told: toldAfter } : { told: toldAfter, news });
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
