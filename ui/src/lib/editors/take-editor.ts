// The take editor's fields and the two requests of its save: the take's
// metadata first, then its reflection and title with the metadata revision
// that the first request answered.
import type { ClassifyUpdate, Take } from '$lib/view-model';
import { distinctTags } from './tag-text';

/** The editable values, copied from the take once; the view's later changes do not reach them. */
export interface EditorFields {
  title: string;
  /** Empty for Uncategorized. */
  category: string;
  tags: string;
  reflection: string;
  metadataRevision: string;
  reflectionRevision: string;
}

export function editorFields(take: Take): EditorFields {
  return {
    title: take.title,
    category: take.category ?? '',
    tags: (take.tags ?? []).join(', '),
    reflection: take.reflection,
    metadataRevision: take.metadata_revision,
    reflectionRevision: take.reflection_revision,
  };
}

/** Step 1: the category and the tags, which replace the take's tags (an empty field removes them all). */
export function metadataUpdate(takeId: string, fields: EditorFields): ClassifyUpdate {
  return {
    take_id: takeId,
    expected_revision: fields.metadataRevision,
    category: fields.category === '' ? null : fields.category,
    tags: distinctTags(fields.tags),
    tags_mode: 'replace',
  };
}

/** The reply of "classify_recordings": the updated takes with their new metadata revisions. */
export interface ClassifyReply {
  readonly recordings: readonly { readonly metadata_revision: string }[];
}

/** The metadata revision after step 1: the one of the take that it updated. */
export function revisionAfterMetadata(reply: ClassifyReply, fields: EditorFields): string {
  return reply.recordings[0]?.metadata_revision ?? fields.metadataRevision;
}

/** Step 2: the reflection and the title, refused when either revision moved on meanwhile. */
export function reflectionArguments(takeId: string, fields: EditorFields) {
  return {
    take_id: takeId,
    expected_revision: fields.reflectionRevision,
    expected_metadata_revision: fields.metadataRevision,
    text: fields.reflection,
    title: fields.title,
  };
}
