// Repeating calls that wait for each other: the next call is scheduled only
// after the previous one settled, and stopping clears the pending timer.

export interface Timers {
  setTimeout(callback: () => void, delayMs: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const windowTimers: Timers = {
  setTimeout: (callback, delayMs) => globalThis.setTimeout(callback, delayMs),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * One pass of a loop. `running` turns false once the loop was stopped; the
 * pass answers the wait before the next pass in milliseconds.
 */
export type LoopPass = (running: () => boolean) => Promise<number>;

/** Starts the loop with a first pass at once; answers the function that stops it. */
export function startLoop(pass: LoopPass, timers: Timers = windowTimers): () => void {
  let stopped = false;
  let pending: unknown;
  const running = () => !stopped;
  const next = () => {
    pending = undefined;
    pass(running).then(
      (delayMs) => {
        if (!stopped) pending = timers.setTimeout(next, delayMs);
      },
      (error: unknown) => console.error(error),
    );
  };
  next();
  return () => {
    stopped = true;
    if (pending !== undefined) timers.clearTimeout(pending);
    pending = undefined;
  };
}

/**
 * Chains tasks so that each starts only after the previous one settled,
 * whether it succeeded or failed.
 */
export function serialQueue(): <T>(task: () => Promise<T>) => Promise<T> {
  let tail: Promise<unknown> = Promise.resolve();
  return (task) => {
    const result = tail.then(task);
    tail = result.catch(() => undefined);
    return result;
  };
}
