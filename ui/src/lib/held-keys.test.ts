import { describe, expect, it } from 'vitest';
import { HeldKeys, type KeyStroke } from './held-keys';

// What reaches the page: a press ("down", flagged "held" when the engine calls it a repeat), a release, the window's blur.
type Step = ['down' | 'held', string] | ['up', string] | ['blur'];

const stroke = (code: string, repeat = false): KeyStroke => ({ code, key: code === 'Space' ? ' ' : code, repeat });

/** Whether the last press of `steps` counts as an auto-repeat. */
function lastPressRepeats(steps: readonly Step[]): boolean {
  const keys = new HeldKeys();
  let last: KeyStroke | undefined;
  for (const [kind, code] of steps) {
    if (kind === 'blur') keys.focusLost();
    else if (kind === 'up') keys.released(stroke(code));
    else keys.pressed((last = stroke(code, kind === 'held')));
  }
  return last !== undefined && keys.isAutoRepeat(last);
}

describe('HeldKeys', () => {
  it.each<[string, Step[], boolean]>([
    ['a first press', [['down', 'Space']], false],
    ['the auto-repeat of a key held here', [['down', 'Space'], ['held', 'Space'], ['held', 'Space']], true],
    ['a press the engine calls a repeat, of a key this page never saw go down', [['held', 'Space']], false],
    ['the one after it, while still held', [['held', 'Space'], ['held', 'Space']], true],
    ['a press called a repeat after the key came up here', [['down', 'Space'], ['up', 'Space'], ['held', 'Space']], false],
    ['a press called a repeat after the window lost the focus', [['down', 'Space'], ['held', 'Space'], ['blur'], ['held', 'Space']], false],
    ['a repeat after the focus came back and the key went down again', [['down', 'Space'], ['blur'], ['down', 'Space'], ['held', 'Space']], true],
    ['a held key while another one came and went', [['down', 'Space'], ['down', 'KeyA'], ['up', 'KeyA'], ['held', 'Space']], true],
    ['a press called a repeat of another key than the one held', [['down', 'Space'], ['held', 'Enter']], false],
    ['a held key that the engine calls pressed anew', [['down', 'Space'], ['down', 'Space']], false],
  ])('%s', (_, steps, repeats) => {
    expect(lastPressRepeats(steps)).toBe(repeats);
  });

  it('knows keys without a place on the keyboard by their value', () => {
    const keys = new HeldKeys();
    keys.pressed({ code: '', key: ' ', repeat: false });
    const repeat = { code: '', key: ' ', repeat: true };
    keys.pressed(repeat);
    expect(keys.isAutoRepeat(repeat)).toBe(true);
    keys.released({ code: '', key: ' ', repeat: false });
    const again = { code: '', key: ' ', repeat: true };
    keys.pressed(again);
    expect(keys.isAutoRepeat(again)).toBe(false);
  });
});
