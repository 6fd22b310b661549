import { describe, expect, it } from 'vitest';
import {
  LIBRARY_WIDTH_KEY,
  clampWidth,
  loadLibraryWidth,
  maximumWidth,
  saveLibraryWidth,
  storedWidth,
  widthForKey,
} from './splitter';

describe('maximumWidth', () => {
  it.each([
    [1600, 640],
    [1000, 550],
    [1001, 551],
    [400, 260],
    [0, 260],
  ])('window %d px: %d px', (window, maximum) => expect(maximumWidth(window)).toBe(maximum));
});

describe('clampWidth', () => {
  it.each([
    [100, 1600, 260],
    [300.4, 1600, 300],
    [300.6, 1600, 301],
    [900, 1600, 640],
    [600, 1000, 550],
    [500, 400, 260],
  ])('%d in a %d px window: %d', (width, window, clamped) => expect(clampWidth(width, window)).toBe(clamped));
});

describe('storedWidth', () => {
  it.each<[string, string | null, number]>([
    ['nothing stored', null, 340],
    ['empty', '', 340],
    ['zero', '0', 340],
    ['not a number', 'wide', 340],
    ['infinite', 'Infinity', 340],
    ['a width', '420', 420],
    ['a width out of range, used as stored', '1200', 1200],
    ['a fraction', '300.5', 300.5],
  ])('%s', (_, stored, width) => expect(storedWidth(stored)).toBe(width));
});

describe('widthForKey', () => {
  it.each<[string, boolean, number, number, number | undefined]>([
    ['ArrowRight', false, 340, 1600, 356],
    ['ArrowRight', true, 340, 1600, 380],
    ['ArrowLeft', false, 340, 1600, 324],
    ['ArrowLeft', true, 340, 1600, 300],
    ['ArrowLeft', true, 270, 1600, 260],
    ['ArrowRight', true, 630, 1600, 640],
    ['Home', false, 500, 1600, 260],
    ['End', false, 340, 1600, 640],
    ['End', false, 340, 400, 260],
    ['Enter', false, 340, 1600, undefined],
    ['a', false, 340, 1600, undefined],
  ])('%s (shift %s) from %d in a %d px window', (key, shift, width, window, expected) => {
    expect(widthForKey(key, shift, width, window)).toBe(expected);
  });
});

describe('stored library width', () => {
  function memoryStorage() {
    const items = new Map<string, string>();
    return {
      items,
      access: () => ({
        getItem: (key: string) => items.get(key) ?? null,
        setItem: (key: string, value: string) => void items.set(key, value),
      }),
    };
  }

  const failing = () => {
    throw new Error('SecurityError');
  };

  it('round-trips as decimal text', () => {
    const storage = memoryStorage();
    saveLibraryWidth(412, storage.access);
    expect(storage.items.get(LIBRARY_WIDTH_KEY)).toBe('412');
    expect(loadLibraryWidth(storage.access)).toBe(412);
  });

  it('falls back to the default and stores nothing when storage fails', () => {
    expect(loadLibraryWidth(failing)).toBe(340);
    expect(() => saveLibraryWidth(300, failing)).not.toThrow();
  });
});
