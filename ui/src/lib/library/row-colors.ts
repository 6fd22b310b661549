// The colours of a row: its category's and its tags'.
import { CategoryPalette, paletteColor } from '$lib/practice/categories';

type ColourNames = Readonly<Record<string, string>>;

/** The palette colour of the category's colour name; graphite without a category or for an unknown one. */
export function categoryColor(category: string | null, categories: ColourNames): string {
  return category && Object.hasOwn(categories, category) ? paletteColor(categories[category]) : CategoryPalette.graphite;
}

/** The palette colour of the tag's colour name; none when the tag has no colour or one outside the palette. */
export function tagColor(tag: string, tagColors: ColourNames): string | null {
  const name = Object.hasOwn(tagColors, tag) ? tagColors[tag] : undefined;
  return name !== undefined && Object.hasOwn(CategoryPalette, name) ? CategoryPalette[name] : null;
}
