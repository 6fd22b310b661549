// The colours the library gives categories and tags, and the choices of a category picker.
import type { StudioSnapshot } from '$lib/commands';
import type { Translate } from '$lib/page-operations';
import type { DropdownOption } from './dropdown-list';

export const CategoryPalette: Readonly<Record<string, string>> = Object.freeze({
  blue: '#007aff',
  mint: '#00a68b',
  violet: '#af52de',
  orange: '#ff9500',
  pink: '#ff2d55',
  graphite: '#8a8a8a',
});

/** The colour of a colour name; a missing or unknown name shows as graphite. */
export function paletteColor(name: unknown): string {
  return typeof name === 'string' && Object.hasOwn(CategoryPalette, name) ? CategoryPalette[name] : CategoryPalette.graphite;
}

/** The options of a category choice: optionally "any", then "uncategorized", then every category in order. */
export function categoryOptions(v: StudioSnapshot, t: Translate, all = false, none = ''): DropdownOption[] {
  const options: DropdownOption[] = [];
  if (all) options.push({ value: '', label: t('any') });
  options.push({ value: none, label: t('uncategorized'), color: CategoryPalette.graphite });
  for (const [name, colour] of Object.entries(v.categories ?? {})) {
    options.push({ value: name, label: name, color: paletteColor(colour) });
  }
  return options;
}
