import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { serialQueue, startLoop } from './polling';

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

describe('startLoop', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('waits for each pass to settle before scheduling the next', async () => {
    const passes: ReturnType<typeof deferred<number>>[] = [];
    const stop = startLoop(() => {
      const pass = deferred<number>();
      passes.push(pass);
      return pass.promise;
    });
    expect(passes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(passes).toHaveLength(1);
    passes[0].resolve(500);
    await vi.advanceTimersByTimeAsync(499);
    expect(passes).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(passes).toHaveLength(2);
    stop();
  });

  it('clears the pending timer when stopped', async () => {
    const pass = vi.fn(async () => 100);
    const stop = startLoop(pass);
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.getTimerCount()).toBe(1);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(pass).toHaveBeenCalledTimes(1);
  });

  it('schedules nothing after a pass that settles once stopped, and tells the pass', async () => {
    const pending = deferred<number>();
    let running: () => boolean = () => true;
    const stop = startLoop((isRunning) => {
      running = isRunning;
      return pending.promise;
    });
    expect(running()).toBe(true);
    stop();
    expect(running()).toBe(false);
    pending.resolve(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('serialQueue', () => {
  it('starts each task after the previous one settled, failed or not', async () => {
    const inOrder = serialQueue();
    const log: string[] = [];
    const first = deferred();
    const second = deferred();
    const results = [
      inOrder(async () => {
        log.push('press');
        await first.promise;
        log.push('press done');
      }),
      inOrder(async () => {
        log.push('release');
        await second.promise;
      }),
      inOrder(async () => log.push('stop')),
    ];
    await Promise.resolve();
    expect(log).toEqual(['press']);
    first.resolve();
    await vi.waitFor(() => expect(log).toEqual(['press', 'press done', 'release']));
    second.reject(new Error('failed'));
    await expect(results[1]).rejects.toThrow('failed');
    await results[2];
    expect(log).toEqual(['press', 'press done', 'release', 'stop']);
  });
});
