// Keys on a pair of tabs: Home the first, End the second, the arrows the other one.

export function tabForKey<T>(key: string, current: T, tabs: readonly [T, T]): T | null {
  if (key === 'Home') return tabs[0];
  if (key === 'End') return tabs[1];
  if (key === 'ArrowLeft' || key === 'ArrowRight') return current === tabs[0] ? tabs[1] : tabs[0];
  return null;
}
