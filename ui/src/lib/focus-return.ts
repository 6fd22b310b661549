// A control that is disabled while its request runs drops the keyboard focus
// to the page's body (or, in a modal dialog, to the dialog): a keyboard user
// would have to find it again before the next press. A control that the user
// pressed from the keyboard therefore takes the focus back once it is usable
// again, once, for the disabling that this press caused, unless the user did
// something else meanwhile. A control pressed with the pointer, or one that the
// page's state disables and enables on its own (Stop when playback starts),
// never pulls the focus: the keys would then go to it instead of the window.
//
// Some presses take their control away or leave it disabled for good (Add,
// left with nothing to add; a confirmation shown in place of its button): what
// the press brought takes the focus then (KeyboardPresses), on the same terms.
import { tick } from 'svelte';
import type { ActionReturn } from 'svelte/action';

/** Where the page's focus is, as seen by a control that may want it back. */
export type FocusPlace = 'control' | 'nothing' | 'elsewhere';

/** The part of an element the rule reads (so that tables need no DOM). */
export interface FocusHolder {
  contains(other: unknown): boolean;
  closest(selector: string): unknown;
}

/**
 * The body, no element at all and the dialog around the control are where a
 * fallen focus lands (dialog-focus.ts moves it from the body to the dialog):
 * none of them means that the user or the page moved it.
 */
export function focusPlace(active: unknown, control: FocusHolder, body: unknown): FocusPlace {
  if (active === null || active === undefined || active === body) return 'nothing';
  if (control.contains(active)) return 'control';
  return active === control.closest('dialog') ? 'nothing' : 'elsewhere';
}

/** What happened to the control, to the focus, or at the user's hands. */
export type FocusStep =
  /**
   * A press from the keyboard began: a click without a pointer (a key's, or
   * assistive technology's), or the release of Space or Enter (a held record
   * button acts on it). `onControl`: the focus was on the control.
   */
  | { kind: 'pressed'; onControl: boolean }
  /** The task of that press ended: a disabling from now on is not its doing. */
  | { kind: 'settled' }
  /** The control became unusable: disabled, or rebuilt in place of the one pressed. */
  | { kind: 'disabled' }
  /** The control became usable again. */
  | { kind: 'usable'; place: FocusPlace }
  /** An element of the page got the focus. */
  | { kind: 'focusin'; place: FocusPlace }
  /** The user did something else: a key went down, or a pointer anywhere. */
  | { kind: 'input' };

/**
 * The control's claim on the focus: none; armed while the task of a keyboard
 * press on it runs; claimed once that press disabled it, until it is usable again.
 */
export type FocusClaim = 'none' | 'armed' | 'claimed';

export interface FocusState {
  readonly claim: FocusClaim;
  /** A keyboard press's task is running (its handlers may move the focus onto the control). */
  readonly pressing: boolean;
}

export const NO_CLAIM: FocusState = { claim: 'none', pressing: false };

export interface FocusOutcome {
  readonly state: FocusState;
  /** The control takes the focus now. */
  readonly refocus: boolean;
}

const arm = (state: FocusState): FocusClaim => (state.claim === 'claimed' ? 'claimed' : 'armed');

function nextState(state: FocusState, step: FocusStep): FocusState {
  switch (step.kind) {
    case 'pressed':
      return { pressing: true, claim: step.onControl ? arm(state) : state.claim };
    case 'settled':
      return { pressing: false, claim: state.claim === 'armed' ? 'none' : state.claim };
    case 'disabled':
      return state.claim === 'armed' ? { ...state, claim: 'claimed' } : state;
    case 'usable':
      return state.claim === 'claimed' ? { ...state, claim: 'none' } : state;
    case 'focusin':
      if (step.place === 'elsewhere') return { ...state, claim: 'none' };
      // A choice in a list, made from the keyboard, puts the focus back on its control.
      return step.place === 'control' && state.pressing ? { ...state, claim: arm(state) } : state;
    case 'input':
      return { ...state, claim: 'none' };
  }
}

export function afterFocusStep(state: FocusState, step: FocusStep): FocusOutcome {
  const refocus = step.kind === 'usable' && state.claim === 'claimed' && step.place === 'nothing';
  return { state: nextState(state, step), refocus };
}

/** The part of a user's event that tells what it means to a control's claim. */
export interface UserEvent {
  readonly type: string;
  /** A click's count of pointer clicks: 0 for a click from the keyboard or assistive technology. */
  readonly detail?: number;
  readonly key?: string;
  readonly repeat?: boolean;
}

const isPressKey = (key: string | undefined) => key === ' ' || key === 'Enter';

/**
 * The step of a user's event as it begins (before the page's handlers), the
 * focus being on the control or not. A key's auto-repeats are the same key
 * held, not something else; a pointer's click is no press from the keyboard,
 * its pointer going down was input already.
 */
export function stepOfUserEvent(event: UserEvent, focusOnControl: boolean): FocusStep | undefined {
  switch (event.type) {
    case 'keydown':
      return event.repeat ? undefined : { kind: 'input' };
    case 'pointerdown':
      return { kind: 'input' };
    case 'keyup':
      return isPressKey(event.key) ? { kind: 'pressed', onControl: focusOnControl } : undefined;
    case 'click':
      return event.detail === 0 ? { kind: 'pressed', onControl: focusOnControl } : undefined;
    default:
      return undefined;
  }
}

const CONTROLS = 'button, input, select, textarea';

/** The control itself, or the one inside a holder that a `{#key}` block rebuilds. */
function controlOf(node: HTMLElement): HTMLElement | null {
  return node.matches(CONTROLS) ? node : node.querySelector<HTMLElement>(CONTROLS);
}

const usable = (control: HTMLElement | null): control is HTMLElement =>
  control !== null && control.isConnected && !control.matches(':disabled');

/**
 * `use:regainsFocus` on a control that its page disables while the control's
 * request runs, or on an element around a control that a `{#key}` block
 * rebuilds when a choice is made: pressed from the keyboard, it has the focus
 * back once it is usable again (see the rule above). Its `disabled` stays the
 * page's. A control disabled with the focus on it lets the focus go at once,
 * as the engine would at its next update: a request answered before then would
 * leave the focus on the control, where the keys would press it again.
 */
export function regainsFocus(node: HTMLElement): ActionReturn {
  const { ownerDocument: document } = node;
  const window = document.defaultView;
  let state = NO_CLAIM;
  let shown = controlOf(node);
  let settling: ReturnType<typeof setTimeout> | undefined;

  const take = (step: FocusStep) => {
    const outcome = afterFocusStep(state, step);
    state = outcome.state;
    if (outcome.refocus) controlOf(node)?.focus({ preventScroll: true });
  };
  const placeOf = (element: unknown) => focusPlace(element, node, document.body);

  // Seen before the page's handlers, which may disable the control at once
  // (the checkpoint after a handler runs the page's and the watch's updates).
  const onUserEvent = (event: KeyboardEvent | MouseEvent) => {
    const step = stepOfUserEvent(event, node.contains(document.activeElement));
    if (!step) return;
    if (step.kind === 'pressed') {
      clearTimeout(settling);
      settling = setTimeout(() => take({ kind: 'settled' }));
    }
    take(step);
  };
  const onFocusin = (event: FocusEvent) => take({ kind: 'focusin', place: placeOf(event.target) });

  const watch = new MutationObserver(() => {
    const control = controlOf(node);
    if (control !== shown) {
      shown = control;
      take({ kind: 'disabled' });
    }
    if (usable(control)) {
      take({ kind: 'usable', place: placeOf(document.activeElement) });
      return;
    }
    take({ kind: 'disabled' });
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && node.contains(focused)) focused.blur();
  });

  const userEvents = ['keydown', 'keyup', 'click', 'pointerdown'] as const;
  for (const type of userEvents) window?.addEventListener(type, onUserEvent, true);
  document.addEventListener('focusin', onFocusin, true);
  watch.observe(node, { attributes: true, attributeFilter: ['disabled'], subtree: true, childList: true });
  return {
    destroy() {
      for (const type of userEvents) window?.removeEventListener(type, onUserEvent, true);
      document.removeEventListener('focusin', onFocusin, true);
      clearTimeout(settling);
      watch.disconnect();
    },
  };
}

/**
 * Whether the user's latest press counts for an area as one from the keyboard
 * on one of its controls, with nothing else since: a click without a pointer
 * inside the area makes it so; any other click, a key going down (not an
 * auto-repeat) and a pointer going down end it.
 */
export function keyboardPressAfter(pressed: boolean, event: UserEvent, inArea: boolean): boolean {
  switch (event.type) {
    case 'click':
      return inArea && event.detail === 0;
    case 'keydown':
      return event.repeat ? pressed : false;
    case 'pointerdown':
      return false;
    default:
      return pressed;
  }
}

/**
 * The presses on the controls of an area (`use:presses.area`), for a press
 * that takes its control away or leaves it disabled: after one from the
 * keyboard, `handFocus` gives the focus to what the press brought, once the
 * page shows it usable, when the focus fell meanwhile. A press with the
 * pointer moves no focus.
 */
export class KeyboardPresses {
  #pressed = false;
  // handFocus's wait for a disabled element; it ends with the press.
  #waiting: { watch: MutationObserver; resolve: (usable: boolean) => void } | undefined;

  readonly area = (node: HTMLElement): ActionReturn => {
    const window = node.ownerDocument.defaultView;
    const onUserEvent = (event: KeyboardEvent | MouseEvent) => {
      this.#pressed = keyboardPressAfter(this.#pressed, event, event.target instanceof Node && node.contains(event.target));
      if (!this.#pressed) this.#stopWaiting(false);
    };
    const userEvents = ['keydown', 'click', 'pointerdown'] as const;
    for (const type of userEvents) window?.addEventListener(type, onUserEvent, true);
    return {
      destroy: () => {
        for (const type of userEvents) window?.removeEventListener(type, onUserEvent, true);
        this.#stopWaiting(false);
      },
    };
  };

  /**
   * After a press from the keyboard in the area and nothing else since, the
   * element that `target` finds once the page is updated takes the focus as
   * soon as it is usable (the page may still be busy with the press), if the
   * focus fell meanwhile (to the page's body or the dialog). Once per press.
   */
  async handFocus(target: () => HTMLElement | null | undefined): Promise<void> {
    if (!this.#pressed) return;
    await tick();
    const element = target();
    if (!element || !(await this.#usable(element)) || !this.#pressed) return;
    this.#pressed = false;
    const { ownerDocument: document } = element;
    if (focusPlace(document.activeElement, element, document.body) === 'nothing') element.focus({ preventScroll: true });
  }

  /** True once `control` is not disabled; false when the press ended first. */
  #usable(control: HTMLElement): Promise<boolean> {
    this.#stopWaiting(false);
    if (!control.matches(':disabled')) return Promise.resolve(true);
    return new Promise((resolve) => {
      const watch = new MutationObserver(() => {
        if (!control.matches(':disabled')) this.#stopWaiting(true);
      });
      watch.observe(control, { attributes: true, attributeFilter: ['disabled'] });
      this.#waiting = { watch, resolve };
    });
  }

  #stopWaiting(usable: boolean): void {
    const waiting = this.#waiting;
    this.#waiting = undefined;
    waiting?.watch.disconnect();
    waiting?.resolve(usable);
  }
}
