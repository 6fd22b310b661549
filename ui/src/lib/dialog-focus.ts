// Where the focus goes when a modal dialog opens. The browser would put it on
// the dialog's first control, often a close button, where Space or Enter acts
// at once; on the dialog itself the dialog's own keys work and Tab reaches
// every control in order.

/** Shows `dialog` modally with the focus on the dialog itself. */
export function showModalOnItself(dialog: HTMLDialogElement): void {
  dialog.tabIndex = -1;
  dialog.showModal();
  dialog.focus();
}
