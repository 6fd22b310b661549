// The settings dialog's one request at a time, with its feedback line.
import type { RunOperation, Translate } from '$lib/page-operations';

export class SettingsRequests {
  saving = $state(false);
  feedback = $state('');
  failed = $state(false);
  readonly #run: () => RunOperation;
  readonly #t: () => Translate;

  /** Both are read at each request: the page may hand new ones. */
  constructor(run: () => RunOperation, t: () => Translate) {
    this.#run = run;
    this.#t = t;
  }

  clear(): void {
    this.feedback = '';
    this.failed = false;
  }

  /** A failure that a client check found: nothing is sent. */
  refuse(key: string): void {
    this.failed = true;
    this.feedback = this.#t()(key);
  }

  /**
   * Runs one operation unless one is in flight (then nothing is sent and the
   * answer is undefined); answers the reply, or undefined when it failed.
   */
  async send<Reply = unknown>(name: string, args: Record<string, unknown> = {}, silent = false): Promise<Reply | undefined> {
    if (this.saving) return undefined;
    this.saving = true;
    this.clear();
    try {
      const reply = await this.#run()<Reply>(name, args);
      if (reply === null) {
        this.refuse('settingsError');
        return undefined;
      }
      if (!silent) this.feedback = this.#t()('savedOk');
      return reply;
    } finally {
      this.saving = false;
    }
  }

  /** One user setting: "local_settings" with exactly one member. */
  setting(member: string, value: unknown): Promise<unknown> {
    return this.send('local_settings', { [member]: value });
  }
}
