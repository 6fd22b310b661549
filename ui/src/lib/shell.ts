// The one module that talks to the desktop shell's page bridge,
// `window.__TONWICK_SHELL__`, which the shell injects into every page it
// serves. Everything else reaches the program through the command client.

/** The page bridge as the desktop shell injects it. */
export interface PageBridge {
  readonly label: string;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: string) => void): Promise<() => Promise<unknown>>;
  channel(onMessage: (message: unknown) => void): number;
}

declare global {
  interface Window {
    __TONWICK_SHELL__?: PageBridge;
  }
}

function findBridge(): PageBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TONWICK_SHELL__;
}

const bridge = findBridge();

/** True inside the desktop program; false in a plain browser (the preview). */
export const inDesktopShell: boolean = bridge !== undefined;

/** The error with which the preview refuses everything that would reach the program. */
export function previewError(): Error {
  return new Error('preview');
}

/** A command call as `invokeCommand` makes it; areas take one so that tests can answer in its place. */
export type CommandCall = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/**
 * Calls a command of the program by name. Resolves with its JSON result;
 * rejects with its error text exactly as the program returned it. In the
 * preview nothing is sent and the call fails with the preview error.
 */
export function invokeCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!bridge) return Promise.reject(previewError());
  return bridge.invoke(command, args) as Promise<T>;
}

/**
 * Receives the payload of every event of that name; resolves to the function
 * that ends the subscription. The preview has no events.
 */
export async function subscribeEvent(event: string, handler: (payload: string) => void): Promise<() => void> {
  if (!bridge) return () => {};
  const unlisten = await bridge.listen(event, handler);
  return () => {
    unlisten().catch((error: unknown) => console.error(error));
  };
}

/**
 * A one-way channel that a command streams messages into; pass its id in the
 * command's arguments. Undefined in the preview.
 */
export function openChannel(onMessage: (message: unknown) => void): number | undefined {
  return bridge?.channel(onMessage);
}

/**
 * Whether the program loaded this page in place of one that the window lost
 * (the engine that ran it ended); true once. False in the preview.
 */
export async function pageReloadedAfterLoss(): Promise<boolean> {
  if (!bridge) return false;
  return (await bridge.invoke('plugin:window|page_reloaded')) === true;
}
