// The memo being edited in the practice panel: which text is local, when the
// studio's text replaces it, and the serialised saves with their autosave timer.
import type { RunOperation } from '$lib/page-operations';
import type { Memo } from './practice-view';

/** The local side of the selected memo. The component keeps it as reactive state. */
export interface MemoTrack {
  memoId: string | null;
  /** What the text area holds. */
  text: string;
  /** The memo's body as last adopted or saved; the text differs from it while there are local edits. */
  base: string;
  revision: string | null;
}

export const AUTOSAVE_DELAY_MS = 700;

export function emptyTrack(): MemoTrack {
  return { memoId: null, text: '', base: '', revision: null };
}

export function hasLocalEdits(track: MemoTrack): boolean {
  return track.text !== track.base;
}

/**
 * Whether the studio's memo replaces the local text: always when another memo
 * is selected; for the same memo only while there are no local edits and its
 * body or revision moved on, so that a change made elsewhere never overwrites
 * unsaved edits.
 */
export function shouldAdopt(track: MemoTrack, memo: Memo | null): boolean {
  if ((memo?.id ?? null) !== track.memoId) return true;
  if (memo === null || hasLocalEdits(track)) return false;
  return (memo.body ?? '') !== track.base || memo.revision !== track.revision;
}

export function adopt(track: MemoTrack, memo: Memo | null): void {
  track.memoId = memo?.id ?? null;
  track.text = memo?.body ?? '';
  track.base = track.text;
  track.revision = memo?.revision ?? null;
}

/** Whether the local text needs a save: a memo is tracked and the text is not what the studio holds. */
export function needsSave(track: MemoTrack, memo: Pick<Memo, 'id' | 'body'> | null): boolean {
  return memo !== null && memo.id === track.memoId && track.text !== memo.body;
}

export interface MemoEditorContext {
  run: RunOperation;
  /** The view's selected memo now. */
  memo: () => Memo | null;
  /** True while recording or while a shadowing run exists: nothing is saved then. */
  blocked: () => boolean;
  setTimer?: (callback: () => void, delay: number) => unknown;
  clearTimer?: (timer: unknown) => void;
}

export class MemoEditor {
  readonly #track: MemoTrack;
  readonly #context: MemoEditorContext;
  #inFlight: Promise<boolean> | null = null;
  #timer: unknown = null;

  constructor(track: MemoTrack, context: MemoEditorContext) {
    this.#track = track;
    this.#context = context;
  }

  /** Takes the studio's memo over when the adoption rule says so. */
  follow(memo: Memo | null): void {
    if (shouldAdopt(this.#track, memo)) adopt(this.#track, memo);
  }

  /** Saves the local text; answers whether the studio now holds it. */
  async flush(): Promise<boolean> {
    while (this.#inFlight) {
      if (!(await this.#inFlight)) return false;
    }
    const memo = this.#context.memo();
    if (memo === null || !needsSave(this.#track, memo)) return true;
    if (this.#context.blocked()) return false;
    const save = this.#save(memo);
    this.#inFlight = save;
    try {
      return await save;
    } finally {
      if (this.#inFlight === save) this.#inFlight = null;
    }
  }

  async #save(memo: Memo): Promise<boolean> {
    const sent = this.#track.text;
    const reply = await this.#context.run<Memo>('update_memo', {
      memo_id: memo.id,
      expected_revision: this.#track.revision,
      body: sent,
    });
    if (reply === null) return false;
    if (this.#track.memoId === memo.id) {
      this.#track.revision = reply.revision ?? this.#track.revision;
      this.#track.base = sent;
    }
    return true;
  }

  /** (Re)starts the autosave countdown. */
  schedule(): void {
    this.cancel();
    const setTimer = this.#context.setTimer ?? ((callback, delay) => setTimeout(callback, delay));
    this.#timer = setTimer(() => {
      this.#timer = null;
      void this.flush();
    }, AUTOSAVE_DELAY_MS);
  }

  cancel(): void {
    if (this.#timer === null) return;
    const clearTimer = this.#context.clearTimer ?? ((timer) => clearTimeout(timer as ReturnType<typeof setTimeout>));
    clearTimer(this.#timer);
    this.#timer = null;
  }

  /** The end of the editor's life: no countdown left, and the last edits saved when allowed. */
  close(): Promise<boolean> {
    this.cancel();
    return this.flush();
  }
}
