// The arithmetic of the splitter between the library column and the detail
// column.

export const MIN_LIBRARY_WIDTH = 260;
export const DEFAULT_LIBRARY_WIDTH = 340;
const MAX_LIBRARY_WIDTH = 640;
const MAX_SHARE_OF_WINDOW = 0.55;
const KEY_STEP = 16;
const SHIFT_KEY_STEP = 40;

export const LIBRARY_WIDTH_KEY = 'twk.libraryWidth';

export function maximumWidth(windowWidth: number): number {
  return Math.max(MIN_LIBRARY_WIDTH, Math.min(MAX_LIBRARY_WIDTH, Math.round(windowWidth * MAX_SHARE_OF_WINDOW)));
}

export function clampWidth(width: number, windowWidth: number): number {
  return Math.round(Math.min(maximumWidth(windowWidth), Math.max(MIN_LIBRARY_WIDTH, width)));
}

/** The stored width when it is a non-zero number, used as stored; else the default. */
export function storedWidth(stored: string | null): number {
  const width = Number(stored ?? '');
  return Number.isFinite(width) && width !== 0 ? width : DEFAULT_LIBRARY_WIDTH;
}

/** The width a key on the splitter sets, or undefined for keys it leaves alone. */
export function widthForKey(key: string, shiftKey: boolean, width: number, windowWidth: number): number | undefined {
  const step = shiftKey ? SHIFT_KEY_STEP : KEY_STEP;
  switch (key) {
    case 'ArrowLeft':
      return clampWidth(width - step, windowWidth);
    case 'ArrowRight':
      return clampWidth(width + step, windowWidth);
    case 'Home':
      return MIN_LIBRARY_WIDTH;
    case 'End':
      return maximumWidth(windowWidth);
    default:
      return undefined;
  }
}

/** The page's local storage, or a throwing stand-in where it is unavailable. */
export type StorageAccess = () => Pick<Storage, 'getItem' | 'setItem'>;

export const windowStorage: StorageAccess = () => window.localStorage;

/** The width to start with; storage errors leave the default. */
export function loadLibraryWidth(storage: StorageAccess = windowStorage): number {
  try {
    return storedWidth(storage().getItem(LIBRARY_WIDTH_KEY));
  } catch {
    return DEFAULT_LIBRARY_WIDTH;
  }
}

/** Stores the width as decimal text; storage errors are ignored. */
export function saveLibraryWidth(width: number, storage: StorageAccess = windowStorage): void {
  try {
    storage().setItem(LIBRARY_WIDTH_KEY, String(width));
  } catch {
    // Without storage the width lasts as long as the page.
  }
}
