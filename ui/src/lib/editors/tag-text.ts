// How a tags field is read: names separated by commas.

/** The tags of a comma-separated text: each piece trimmed, empty pieces dropped, repeats kept. */
export function splitTags(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

/** As `splitTags`, each tag once, where it first appears. */
export function distinctTags(text: string): string[] {
  return [...new Set(splitTags(text))];
}
