// What the toolbar and the selection bar offer for the selected takes. Each
// action works only on takes in the library: one in the Trash (the Trash
// view's menu selects it) or gone from the view would only be refused.
import type { Take } from '$lib/view-model';
import { baseList } from './library-filter';

export interface SelectionActions {
  /** The toolbar's export: exactly one take. */
  readonly export: boolean;
  readonly category: boolean;
  readonly tags: boolean;
  /** The accompaniment: exactly one take. */
  readonly background: boolean;
  /** Two takes or more. */
  readonly compare: boolean;
}

/** `locked`: a recording or a shadowing run holds the recorder, which leaves the export alone. */
export function selectionActions(selected: readonly string[], recordings: readonly Take[], locked: boolean): SelectionActions {
  const inLibrary = new Set(baseList(recordings, false).map((take) => take.id));
  const usable = selected.length > 0 && selected.every((id) => inLibrary.has(id));
  const changes = usable && !locked;
  return {
    export: usable && selected.length === 1,
    category: changes,
    tags: changes,
    background: changes && selected.length === 1,
    compare: changes && selected.length >= 2,
  };
}
