// What the pages read from a failure: the program's error text, which a
// command's promise rejects with as an Error or as a plain text.

/** The error text: an Error's message, a text as it is, anything else empty. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

/** The mini window's refusal while a shadowing run has the recorder. */
export function isMiniReferenceBusy(error: unknown): boolean {
  return errorMessage(error).includes('mini_reference_busy');
}
