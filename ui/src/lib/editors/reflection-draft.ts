// The reflection inspector's text: what the user edits, what it was when
// loaded, and the revision it was loaded at.
import type { Take } from '$lib/view-model';

export interface ReflectionDraft {
  text: string;
  /** The take's text when it was loaded; Save needs a change from it. */
  base: string;
  revision: string;
}

/** The take's current reflection, as the edited text and as the base. */
export function loadedDraft(take: Take): ReflectionDraft {
  const text = take.reflection ?? '';
  return { text, base: text, revision: take.reflection_revision };
}

/** The take's reflection was saved elsewhere since the draft was loaded. */
export function changedElsewhere(take: Take, draft: ReflectionDraft): boolean {
  return take.reflection_revision !== draft.revision;
}

export function canSave(draft: ReflectionDraft, saving: boolean): boolean {
  return !saving && draft.text !== draft.base;
}

/** Ctrl+Enter, or Cmd+Enter. */
export function isSaveShortcut(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey'>): boolean {
  return event.key === 'Enter' && (event.ctrlKey || event.metaKey);
}
