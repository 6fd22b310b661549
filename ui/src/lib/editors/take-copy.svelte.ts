// The values an editor copies from its take: taken when it first sees the
// take under an id, and never again from later views of the same take.
import type { Take } from '$lib/view-model';

export class TakeCopy<T> {
  value = $state<T>();
  #copy: (take: Take) => T;
  #copiedFor: string | undefined;

  /** Call while a component initialises: `take` reads the take from the current view. */
  constructor(take: () => Take | undefined, copy: (take: Take) => T) {
    this.#copy = copy;
    $effect.pre(() => {
      const current = take();
      if (current && current.id !== this.#copiedFor) this.reload(current);
    });
  }

  /** Copies the take's values again. */
  reload(take: Take): void {
    this.#copiedFor = take.id;
    this.value = this.#copy(take);
  }
}
