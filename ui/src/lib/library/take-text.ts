// The texts a library row shows of a take, in the page's language.
import { dateText } from '$lib/date-text';
import { takeName } from '$lib/practice/practice-view';
import type { Take } from '$lib/view-model';

/** A day heading: numeric year, long month and numeric day. */
export function longDate(milliseconds: number | null, language: string): string {
  return dateText(milliseconds, language, { year: 'numeric', month: 'long', day: 'numeric' });
}

/** A day of the custom date range: short month and numeric day. */
export function shortDay(milliseconds: number, language: string): string {
  return dateText(milliseconds, language, { month: 'short', day: 'numeric' });
}

/** The texts that are not empty (an unknown date or duration is), joined with " · ". */
export function knownParts(...texts: string[]): string {
  return texts.filter((text) => text !== '').join(' · ');
}

/** The local time a take was made: two-digit hour and minute. */
export function timeOfDay(milliseconds: number | null, language: string): string {
  return dateText(milliseconds, language, { hour: '2-digit', minute: '2-digit' });
}

/**
 * The displayed names of takes in one language. Takes keep their identity
 * while they do not change, so each name is made once; the search over a
 * large library asks for all of them on every keystroke.
 */
export function takeNames(language: string): (take: Take) => string {
  const names = new WeakMap<Take, string>();
  return (take) => {
    let name = names.get(take);
    if (name === undefined) {
      name = takeName(take, language);
      names.set(take, name);
    }
    return name;
  };
}
