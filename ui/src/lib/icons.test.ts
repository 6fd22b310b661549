import { describe, expect, it } from 'vitest';
import { ICONS, iconDrawing } from './icons';

describe('icons', () => {
  it('names the forty icons of the pages, each with a drawing', () => {
    expect(Object.keys(ICONS)).toHaveLength(40);
    for (const drawing of Object.values(ICONS)) expect(drawing.length).toBeGreaterThan(0);
  });

  it.each(['', 'microphone', 'toString', '__proto__'])('draws the microphone for the unknown name "%s"', (name) => {
    expect(iconDrawing(name)).toBe(ICONS.mic);
  });
});
