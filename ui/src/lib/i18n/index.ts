import { MessageTable } from './messages';

export { MessageTable, UPDATE_SERVER_HOST } from './messages';

/** Language codes in the order of the texts in every row of the table. */
export const languages = ['ko', 'en', 'ja', 'zh', 'es'] as const;

export type Language = (typeof languages)[number];

export type MessageKey = keyof typeof MessageTable;

/** The labels of the language picker, each in its own language. */
export const languageNames: Readonly<Record<Language, string>> = Object.freeze({
  ko: '한국어',
  en: 'English',
  ja: '日本語',
  zh: '简体中文',
  es: 'Español',
});

/** The language used while the studio has not named one. */
export const defaultLanguage: Language = 'ko';

const rows: Readonly<Record<string, readonly string[]>> = MessageTable;

/** The code of the language whose texts a page shows for the studio's `language`. */
export function shownLanguage(language: string | null | undefined): string {
  return language || defaultLanguage;
}

/**
 * Declares the language of the page's texts on its document (`<html lang>`),
 * so that a screen reader reads them by that language's rules.
 */
export function declareLanguage(document: Document, language: string | null | undefined): void {
  const code = shownLanguage(language);
  if (document.documentElement.lang !== code) document.documentElement.lang = code;
}

/**
 * The text of `key` in `language`. A missing or empty language means Korean.
 * An unknown key, or a language code outside the five, gives the key itself,
 * so that a missing text shows up on screen instead of vanishing.
 */
export function translate(language: string | null | undefined, key: string): string {
  const index = (languages as readonly string[]).indexOf(shownLanguage(language));
  const row = Object.hasOwn(rows, key) ? rows[key] : undefined;
  const text = index < 0 ? undefined : row?.[index];
  return text ?? key;
}
