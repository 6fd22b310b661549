// Where the practice panel docks: drop targets of a drag and the handle's keys.
import type { Dock } from './practice-view';

export const DOCKS: readonly Dock[] = ['left', 'top', 'right', 'bottom'];

export const DOCK_LABEL_KEYS: Readonly<Record<Dock, string>> = {
  left: 'dockLeft',
  top: 'dockTop',
  right: 'dockRight',
  bottom: 'dockBottom',
};

/** How far the pointer travels before a press on the handle becomes a drag. */
export const DRAG_THRESHOLD_PX = 6;

export interface Point {
  x: number;
  y: number;
}

export interface Area {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function pastDragThreshold(start: Point, now: Point): boolean {
  return Math.hypot(now.x - start.x, now.y - start.y) >= DRAG_THRESHOLD_PX;
}

/** The drop target at fractions of the docking area: side columns of 30 %, top and bottom halves between. */
export function dropTargetAtFractions(x: number, y: number): Dock | null {
  if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return null;
  if (x < 0.3) return 'left';
  if (x > 0.7) return 'right';
  return y < 0.5 ? 'top' : 'bottom';
}

export function dropTargetAt(pointer: Point, area: Area): Dock | null {
  if (area.width <= 0 || area.height <= 0) return null;
  return dropTargetAtFractions((pointer.x - area.left) / area.width, (pointer.y - area.top) / area.height);
}

const HANDLE_KEYS: Readonly<Record<string, Dock>> = {
  ArrowLeft: 'left',
  ArrowUp: 'top',
  ArrowRight: 'right',
  ArrowDown: 'bottom',
  Home: 'top',
  End: 'bottom',
};

/** The position a key on the drag handle asks for, or null for other keys. */
export function dockForKey(key: string): Dock | null {
  return Object.hasOwn(HANDLE_KEYS, key) ? HANDLE_KEYS[key] : null;
}
