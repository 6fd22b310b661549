// Which takes the library lists: the Trash or the library, then the search,
// the category, the tags and the date filter.
import type { Take } from '$lib/view-model';
import { ALL_DATES, dateRange, type DateFilter } from './date-filter';

/** The category filter's value for takes without a category. */
export const NO_CATEGORY = '__none';

export interface LibraryFilter {
  readonly search: string;
  readonly date: DateFilter;
  /** Empty: any category; NO_CATEGORY: none; else a category name. */
  readonly category: string;
  readonly tags: readonly string[];
}

export const NO_FILTER: LibraryFilter = Object.freeze({ search: '', date: ALL_DATES, category: '', tags: Object.freeze([]) });

/** The takes of the Trash view or of the library, in the view's order (newest first). */
export function baseList(recordings: readonly Take[], trash: boolean): Take[] {
  return recordings.filter((take) => (take.deleted_at != null) === trash);
}

/** The tags of the listed takes, each once, in order of first appearance. */
export function knownTags(takes: readonly Take[]): string[] {
  const seen = new Set<string>();
  for (const take of takes) for (const tag of take.tags ?? []) seen.add(tag);
  return [...seen];
}

/** One for a category filter, plus one per chosen tag. */
export function filterCount(filter: LibraryFilter): number {
  return (filter.category ? 1 : 0) + filter.tags.length;
}

export function anyFilter(filter: LibraryFilter): boolean {
  return filter.search !== '' || filter.date.choice !== 'all' || filterCount(filter) > 0;
}

/** The text the search looks in: the displayed name, the category and the tags. */
export function searchText(take: Take, name: string): string {
  return `${name} ${take.category ?? ''} ${(take.tags ?? []).join(' ')}`.toLowerCase();
}

/**
 * The search text of each take with its name from `nameOf`, made once per
 * take: the view replaces a take that changed and never changes one, and a
 * search of a large library on each key typed would make them all again.
 */
export function searchTexts(nameOf: (take: Take) => string): (take: Take) => string {
  const texts = new WeakMap<Take, string>();
  return (take) => {
    let text = texts.get(take);
    if (text === undefined) {
      text = searchText(take, nameOf(take));
      texts.set(take, text);
    }
    return text;
  };
}

function categoryMatches(take: Take, category: string): boolean {
  if (!category) return true;
  if (category === NO_CATEGORY) return !take.category;
  return take.category === category;
}

/**
 * The takes of `takes` that every part of the filter keeps. `now` is the
 * page's clock (the date ranges count from its local day); `textOf` gives the
 * text the search looks in (searchTexts), asked only while the search holds text.
 */
export function filterTakes(
  takes: readonly Take[],
  filter: LibraryFilter,
  now: number,
  textOf: (take: Take) => string,
): readonly Take[] {
  const query = filter.search.trim().toLowerCase();
  const range = dateRange(filter.date, now);
  if (!query && !range && !filterCount(filter)) return takes;
  return takes.filter(
    (take) =>
      (!query || textOf(take).includes(query)) &&
      categoryMatches(take, filter.category) &&
      filter.tags.every((tag) => take.tags?.includes(tag)) &&
      (!range || (take.created_at !== null && range.from <= take.created_at && take.created_at < range.to)),
  );
}

/** The known tags whose lower-case form holds the trimmed lower-case search. */
export function matchingTags(tags: readonly string[], search: string): string[] {
  const query = search.trim().toLowerCase();
  return tags.filter((tag) => tag.toLowerCase().includes(query));
}
