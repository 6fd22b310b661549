// A stand-in for the program's commands in unit tests: every call waits until
// the test answers it, so the test decides the order in which replies arrive.
import type { CommandCall } from '../shell';

export interface PendingCall {
  readonly command: string;
  readonly args: Record<string, unknown> | undefined;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export class CommandScript {
  /** Every call so far, answered or not, in order. */
  readonly calls: PendingCall[] = [];
  #waiting: PendingCall[] = [];

  readonly invoke: CommandCall = (command, args) =>
    new Promise((resolve, reject) => {
      const call = { command, args, resolve, reject };
      this.calls.push(call);
      this.#waiting.push(call);
    });

  /** The calls not answered yet. */
  get waiting(): readonly PendingCall[] {
    return this.#waiting;
  }

  /** Answers the oldest waiting call, which must be of `command`. */
  answer(command: string, value: unknown): void {
    this.#take(command).resolve(value);
  }

  /** Fails the oldest waiting call, which must be of `command`, with the program's error text. */
  fail(command: string, error: string): void {
    this.#take(command).reject(error);
  }

  /** The names and arguments of the calls so far. */
  sent(): [string, Record<string, unknown> | undefined][] {
    return this.calls.map((call) => [call.command, call.args]);
  }

  #take(command: string): PendingCall {
    const call = this.#waiting.shift();
    if (!call) throw new Error(`no call waits; expected ${command}`);
    if (call.command !== command) throw new Error(`the oldest waiting call is ${call.command}, not ${command}`);
    return call;
  }
}
