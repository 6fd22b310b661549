import { describe, expect, it } from 'vitest';
import { tabForKey } from './tab-keys';

describe('tabForKey', () => {
  it.each([
    ['Home', 'pitch', 'memo'],
    ['Home', 'memo', 'memo'],
    ['End', 'memo', 'pitch'],
    ['ArrowRight', 'memo', 'pitch'],
    ['ArrowLeft', 'memo', 'pitch'],
    ['ArrowRight', 'pitch', 'memo'],
    ['ArrowLeft', 'pitch', 'memo'],
    ['ArrowDown', 'memo', null],
    ['Enter', 'pitch', null],
  ])('%s on %s', (key, current, expected) => {
    expect(tabForKey(key, current, ['memo', 'pitch'])).toBe(expected);
  });
});
