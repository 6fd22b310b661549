// Times as the page can hold and word them. A Date holds the times up to
// 100,000,000 days either side of 1970; a number beyond them is no time the
// page can show, and formatting one would throw.

/** The latest time a Date holds, in milliseconds since 1970; the earliest is its negative. */
export const LATEST_DATE_MS = 8.64e15;

export function isDate(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && Math.abs(value) <= LATEST_DATE_MS;
}

function formatter(language: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  try {
    return new Intl.DateTimeFormat(language || undefined, options);
  } catch {
    return new Intl.DateTimeFormat(undefined, options);
  }
}

/**
 * A time worded by `options` in `language` (in the page's own when no locale
 * knows that one); empty for an unknown time and for one no Date holds.
 */
export function dateText(milliseconds: number | null, language: string, options: Intl.DateTimeFormatOptions): string {
  return isDate(milliseconds) ? formatter(language, options).format(milliseconds) : '';
}
