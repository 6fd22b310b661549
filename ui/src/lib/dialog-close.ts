// A dialog's "close" event arrives as a task of its own, after the close that
// queued it. A page that closes a dialog and shows it again at once (Cancel,
// then the next take's editor; Close, then the same button again) receives the
// first close's event while the dialog is open again, and a dialog removed from
// the page with its component may still receive one. Such an event belongs to
// nothing the page shows now: acted on, it would shut the dialog that is open.

/** The part of a dialog that the rule reads (so that tables need no DOM). */
export interface DialogPresence {
  readonly open: boolean;
  readonly isConnected: boolean;
}

/** Whether a close event finds its dialog still closed and still on the page. */
export function closeStillHolds(dialog: DialogPresence): boolean {
  return dialog.isConnected && !dialog.open;
}

/** An `onclose` handler that runs `closed` only for a close that still holds. */
export function whenClosed(closed: () => void): (event: Event) => void {
  return (event) => {
    if (closeStillHolds(event.currentTarget as HTMLDialogElement)) closed();
  };
}
