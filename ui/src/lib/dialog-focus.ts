// Where the focus goes when a modal dialog opens, and where keys go while one
// is open. The browser would put the focus on the dialog's first control,
// often a close button, where Space or Enter acts at once; on the dialog
// itself the dialog's own keys work and Tab reaches every control in order.
import type { HeldKeys, KeyStroke } from './held-keys';

/** Shows `dialog` modally with the focus on the dialog itself. */
export function showModalOnItself(dialog: HTMLDialogElement): void {
  dialog.tabIndex = -1;
  dialog.showModal();
  dialog.focus();
}

/** The page's modal dialogs that are open now (the page behind them is inert). */
function openModalDialogs(document: Document): HTMLDialogElement[] {
  return [...document.querySelectorAll('dialog')].filter((dialog) => dialog.open && dialog.matches(':modal'));
}

function insideAny(dialogs: readonly HTMLDialogElement[], target: EventTarget | null): boolean {
  return target instanceof Node && dialogs.some((dialog) => dialog.contains(target));
}

/**
 * Focuses the topmost of `dialogs` and answers it: the dialogs under it are
 * inert and refuse the focus, so the last one that takes it is the one on top.
 */
function focusTopmost(dialogs: readonly HTMLDialogElement[]): HTMLDialogElement | undefined {
  for (const dialog of [...dialogs].reverse()) {
    if (!dialog.hasAttribute('tabindex')) dialog.tabIndex = -1;
    dialog.focus({ preventScroll: true });
    if (dialog.contains(document.activeElement)) return dialog;
  }
  return undefined;
}

/**
 * A held Escape's auto-repeats close no dialog: the first press closes the
 * dialog on top and gives the focus back to the one under it, which the
 * engine's Escape would close at the next repeat. One press, one dialog.
 */
export function isHeldEscape(stroke: KeyStroke, keys: Pick<HeldKeys, 'isAutoRepeat'>): boolean {
  return stroke.key === 'Escape' && keys.isAutoRepeat(stroke);
}

/** What a key pressed with the focus outside the open modal dialogs does. */
export type OutsideKey = 'swallow' | 'cancel';

/**
 * Escape cancels the dialog on top, as it would with the focus in it; its
 * auto-repeats, like every other key, are swallowed, so that a held Escape
 * closes no dialog under it.
 */
export function outsideKeyStep(key: string, repeat: boolean): OutsideKey {
  return key === 'Escape' && !repeat ? 'cancel' : 'swallow';
}

/** The part of a dialog that a cancel reaches. */
export interface Cancellable {
  dispatchEvent(event: Event): boolean;
  close(): void;
}

/**
 * Cancels `dialog` as the engine's Escape does: a cancelable "cancel" event,
 * then the close unless a handler prevented it (a dialog that refuses Escape
 * or handles it itself). Answers whether it closed.
 */
export function cancelDialog(dialog: Cancellable): boolean {
  if (!dialog.dispatchEvent(new Event('cancel', { cancelable: true }))) return false;
  dialog.close();
  return true;
}

/**
 * Keeps the keyboard inside the open modal dialog, for every dialog of the
 * page. A focused control that goes away or becomes disabled while its
 * request runs leaves the focus on the page's body, under the dialog; a key
 * pressed then would reach the page's own keys (the record key, the library's
 * keys) behind the dialog. Such a key is swallowed before any of them sees it,
 * and the focus goes back to the dialog; Escape then cancels the dialog on
 * top, as it would have with the focus in it (a drop-down's open list holds
 * the focus in its dialog, so it still closes first). Key releases pass, so
 * that a record key held since before the dialog opened still lets go.
 * Inside a dialog, a held Escape's auto-repeats lose their default (closing
 * the dialog) and still reach the dialog's own handlers. `keys` tells the
 * auto-repeats (held-keys.ts). Returns the function that removes the guard.
 */
export function keepKeysInModalDialogs(window: Window, keys: Pick<HeldKeys, 'isAutoRepeat'>): () => void {
  const { document } = window;

  const onKeydown = (event: KeyboardEvent): void => {
    const dialogs = openModalDialogs(document);
    if (dialogs.length === 0) return;
    if (insideAny(dialogs, event.target)) {
      if (isHeldEscape(event, keys)) event.preventDefault();
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    const topmost = focusTopmost(dialogs);
    if (topmost && outsideKeyStep(event.key, keys.isAutoRepeat(event)) === 'cancel') cancelDialog(topmost);
  };

  // The focus falls out of a dialog when it goes to nothing (relatedTarget
  // null) and the page's body holds it afterwards; a window that merely loses
  // the focus keeps its active element.
  const onFocusout = (event: FocusEvent): void => {
    if (event.relatedTarget !== null || !insideAny(openModalDialogs(document), event.target)) return;
    window.setTimeout(() => {
      const dialogs = openModalDialogs(document);
      const active = document.activeElement;
      if (dialogs.length > 0 && (active === null || active === document.body)) focusTopmost(dialogs);
    });
  };

  window.addEventListener('keydown', onKeydown, true);
  document.addEventListener('focusout', onFocusout, true);
  return () => {
    window.removeEventListener('keydown', onKeydown, true);
    document.removeEventListener('focusout', onFocusout, true);
  };
}
