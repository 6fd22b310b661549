// A control that is disabled while its request runs drops the keyboard focus
// to the page's body (or, in a modal dialog, to the dialog): a keyboard user
// would have to find it again before the next press. Such a control takes the
// focus back once it is usable again, unless something else took it meanwhile.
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

/** What happened to the focus or to the control. */
export type FocusStep =
  /** An element of the page got the focus. */
  | { kind: 'focusin'; place: FocusPlace }
  /** The focus left the control; `usable`: the control could still have kept it. */
  | { kind: 'left'; usable: boolean }
  /** The control became usable again. */
  | { kind: 'usable'; place: FocusPlace };

export interface FocusClaim {
  /** The control had the focus and nothing else has taken it since. */
  claims: boolean;
  /** The control takes the focus now. */
  refocus: boolean;
}

export function afterFocusStep(claims: boolean, step: FocusStep): FocusClaim {
  switch (step.kind) {
    case 'focusin':
      return { claims: step.place === 'control' || (claims && step.place === 'nothing'), refocus: false };
    case 'left':
      // Let go while the control could have kept it: the user moved the focus away.
      return { claims: claims && !step.usable, refocus: false };
    case 'usable':
      if (!claims || step.place === 'elsewhere') return { claims: false, refocus: false };
      return { claims: true, refocus: step.place === 'nothing' };
  }
}

const usable = (control: HTMLElement) => control.isConnected && !control.matches(':disabled');

/**
 * `use:regainsFocus` on a control that its page disables while the control's
 * request runs: once usable again it has the focus back, if it had it when it
 * was disabled and nothing else took it since. Its `disabled` stays the page's.
 */
export function regainsFocus(control: HTMLElement): ActionReturn {
  const { ownerDocument: document } = control;
  let claims = control.contains(document.activeElement);

  const take = (step: FocusStep) => {
    const next = afterFocusStep(claims, step);
    claims = next.claims;
    if (next.refocus) control.focus({ preventScroll: true });
  };
  const placeOf = (element: unknown) => focusPlace(element, control, document.body);

  const onFocusin = (event: FocusEvent) => take({ kind: 'focusin', place: placeOf(event.target) });
  const onFocusout = (event: FocusEvent) => {
    if (event.target === control) take({ kind: 'left', usable: usable(control) });
  };
  const watch = new MutationObserver(() => {
    if (usable(control)) take({ kind: 'usable', place: placeOf(document.activeElement) });
  });

  document.addEventListener('focusin', onFocusin, true);
  control.addEventListener('focusout', onFocusout);
  watch.observe(control, { attributes: true, attributeFilter: ['disabled'] });
  return {
    destroy() {
      document.removeEventListener('focusin', onFocusin, true);
      control.removeEventListener('focusout', onFocusout);
      watch.disconnect();
    },
  };
}
