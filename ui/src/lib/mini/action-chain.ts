// Record actions of the mini page, one after another in the order the user
// made them, so a quick press and release always arrive as press, release.
import type { StudioSnapshot } from '../commands';

export interface RecordActionHost {
  /** Sends one action through "mini_record_action". */
  send(action: string): Promise<StudioSnapshot>;
  /** The snapshot on screen now. */
  shown(): StudioSnapshot;
  /** A successful reply: merge it into the shown snapshot and clear the error line. */
  succeeded(snapshot: StudioSnapshot): void;
  /** A failed action: drop a hold and show the error. */
  failed(error: unknown): void;
  /** Loads the overview once after a failure. */
  reload(): Promise<StudioSnapshot>;
  /** The refreshed overview after a failure, to merge (the error line stays). */
  reloaded(snapshot: StudioSnapshot): void;
  /** The number of actions sent and not finished changed. */
  inFlightChanged(count: number): void;
}

export class RecordActionChain {
  private tail: Promise<void> = Promise.resolve();
  private pending = 0;

  constructor(private readonly host: RecordActionHost) {}

  get inFlight(): number {
    return this.pending;
  }

  /** Queues an action; the promise settles (never rejects) once it is done or dropped. */
  enqueue(action: string): Promise<void> {
    this.setPending(this.pending + 1);
    const task = this.tail.then(() => this.run(action));
    this.tail = task;
    return task;
  }

  private async run(action: string): Promise<void> {
    try {
      // A release whose press did not start a take has nothing to end.
      if (action === 'release' && this.host.shown().snapshot.phase !== 'recording') return;
      const reply = await this.host.send(action);
      this.host.succeeded(reply);
    } catch (error) {
      this.host.failed(error);
      await this.reloadAfterFailure();
    } finally {
      this.setPending(this.pending - 1);
    }
  }

  private async reloadAfterFailure(): Promise<void> {
    try {
      const snapshot = await this.host.reload();
      this.host.reloaded(snapshot);
    } catch {
      // The next overview poll shows the state; its failure is shown there.
    }
  }

  private setPending(count: number): void {
    this.pending = count;
    this.host.inFlightChanged(count);
  }
}
