function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

/** "mm:ss" of a duration, with ".mmm" when asked; minutes never wrap into hours. Empty for an unknown one. */
export function formatClock(milliseconds: number | null, showMilliseconds = false): string {
  if (milliseconds === null) return '';
  const seconds = Math.floor(milliseconds / 1000);
  const text = `${twoDigits(Math.floor(seconds / 60))}:${twoDigits(seconds % 60)}`;
  if (!showMilliseconds) return text;
  return `${text}.${String(Math.floor(milliseconds % 1000)).padStart(3, '0')}`;
}
