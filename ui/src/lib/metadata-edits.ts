// The page's edits of a take's metadata (category, tags, title). Each carries
// the take's "metadata_revision" as the user saw it, and the library refuses
// an edit whose take changed since. One gesture can send two edits of a take
// before the first answered (leaving the tag input adds its tag, and the click
// that left it removes another), both based on the same view. So the edits of
// a take go one at a time, and an edit based on a revision that an earlier
// edit of this page replaced carries the revision that edit answered: the
// user's own edits follow each other, and a change made elsewhere is still
// refused.
import type { RunOperation } from './page-operations';
import type { ClassifyUpdate, StudioSnapshot, Take } from './view-model';
import { readStudioView } from './view-reading';

/** The revisions that this page's own edits replaced: each to the revision its edit answered. */
export type OwnRevisions = ReadonlyMap<string, string>;

/** The revision an edit based on `seen` carries: past every revision that the page's own edits replaced. */
export function revisionToSend(seen: string, own: OwnRevisions): string {
  let revision = seen;
  for (let steps = own.size; steps > 0; steps -= 1) {
    const next = own.get(revision);
    if (next === undefined) break;
    revision = next;
  }
  return revision;
}

/** A reply that lists takes with their metadata revisions, as "classify_recordings" and the view do. */
interface TakesReply {
  readonly recordings: readonly { readonly id: string; readonly metadata_revision: string }[];
}

/** The reply of "classify_recordings": the updated takes, in the order of the updates. */
export type ClassifyReply = TakesReply;

export class MetadataEdits {
  readonly #run: RunOperation;
  // Revisions are unique ids, so one map serves every take; it gains one small entry per edit.
  readonly #own = new Map<string, string>();
  // The latest edit of each take that has one in flight.
  readonly #inFlight = new Map<string, Promise<unknown>>();

  constructor(run: RunOperation) {
    this.#run = run;
  }

  /** "classify_recordings", once the earlier edits of its takes answered; null when it failed. */
  classify(updates: readonly ClassifyUpdate[], savedToast = false): Promise<ClassifyReply | null> {
    return this.#inTurn(
      updates.map((update) => update.take_id),
      async () => {
        const sent = updates.map((update) =>
          update.expected_revision === undefined ? update : { ...update, expected_revision: revisionToSend(update.expected_revision, this.#own) },
        );
        const reply = await this.#run<ClassifyReply>('classify_recordings', { updates: sent }, savedToast);
        for (const update of sent) this.#noteAnswer(update.take_id, update.expected_revision, reply);
        return reply;
      },
    );
  }

  /** "local_rename", in turn with the take's other edits, since a rename renews the metadata revision. */
  rename(take: Take, title: string): Promise<StudioSnapshot | null> {
    return this.#inTurn([take.id], async () => {
      const before = revisionToSend(take.metadata_revision, this.#own);
      const answer = await this.#run<StudioSnapshot>('local_rename', { take_id: take.id, title });
      const reply = answer && readStudioView(answer);
      this.#noteAnswer(take.id, before, reply);
      return reply;
    });
  }

  /** Settles once every edit of these takes sent so far has answered (and the page has shown its view). */
  async settled(takeIds: readonly string[]): Promise<void> {
    await Promise.allSettled(takeIds.map((id) => this.#inFlight.get(id)));
  }

  #noteAnswer(takeId: string, sentRevision: string | undefined, reply: TakesReply | null): void {
    const answered = reply?.recordings.find((entry) => entry.id === takeId)?.metadata_revision;
    if (sentRevision !== undefined && answered !== undefined && answered !== sentRevision) this.#own.set(sentRevision, answered);
  }

  #inTurn<T>(takeIds: readonly string[], send: () => Promise<T>): Promise<T> {
    const turn = Promise.allSettled(takeIds.map((id) => this.#inFlight.get(id))).then(send);
    for (const id of takeIds) this.#inFlight.set(id, turn);
    const done = () => {
      for (const id of takeIds) if (this.#inFlight.get(id) === turn) this.#inFlight.delete(id);
    };
    turn.then(done, done);
    return turn;
  }
}
