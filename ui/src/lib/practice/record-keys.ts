// When Space and Enter drive the recorder, and what the record pad's click sends.
import type { Mode } from './practice-view';

/** What a key event was aimed at, as far as the record keys care. */
export type KeyTargetKind = 'pad' | 'button' | 'field' | 'other';

export interface KeyTarget {
  kind: KeyTargetKind;
  inDialog: boolean;
}

export const RECORD_PAD_ID = 'record-pad';

/** The part of an element the classification reads (so that tables need no DOM). */
export interface TargetElement {
  tagName: string;
  id?: string;
  closest(selector: string): unknown;
}

function isElement(target: unknown): target is TargetElement {
  return (
    typeof target === 'object' &&
    target !== null &&
    typeof (target as TargetElement).tagName === 'string' &&
    typeof (target as TargetElement).closest === 'function'
  );
}

export function classifyKeyTarget(target: unknown): KeyTarget {
  if (!isElement(target)) return { kind: 'other', inDialog: false };
  const inDialog = target.closest('dialog') !== null;
  const tag = target.tagName.toUpperCase();
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return { kind: 'field', inDialog };
  if (tag === 'BUTTON') return { kind: target.id === RECORD_PAD_ID ? 'pad' : 'button', inDialog };
  return { kind: 'other', inDialog };
}

export interface RecordKeyContext {
  mode: Mode;
  referenceRun: boolean;
}

/** Whether a window key press (by key code) records; auto-repeats never do. */
export function isRecordKey(code: string, repeat: boolean, target: KeyTarget, context: RecordKeyContext): boolean {
  if (code !== 'Space' && code !== 'Enter') return false;
  if (repeat || target.kind === 'field' || target.inDialog) return false;
  if (code === 'Enter' && target.kind !== 'pad') return false;
  if (code === 'Space' && target.kind === 'button') return false;
  return context.mode !== 'reference' && !context.referenceRun;
}

export function isRecordKeyCode(code: string): boolean {
  return code === 'Space' || code === 'Enter';
}

/**
 * What a window key press does: it records, or it is swallowed (the
 * auto-repeat of a record key on the pad, where Enter would click the pad
 * again on every repeat), or it passes to whatever it was aimed at.
 */
export type RecordKeyEffect = 'record' | 'swallow' | 'pass';

export function recordKeyEffect(code: string, autoRepeat: boolean, target: KeyTarget, context: RecordKeyContext): RecordKeyEffect {
  if (isRecordKey(code, autoRepeat, target, context)) return 'record';
  return autoRepeat && isRecordKeyCode(code) && target.kind === 'pad' ? 'swallow' : 'pass';
}

/**
 * What a click on the pad sends. In Continuous every click toggles; in Hold &
 * Loop pointer clicks are handled by press and release, so only a click
 * without a pointer (keyboard or assistive activation) acts, and not while the
 * pad is held.
 */
export function padClickAction(mode: Mode, clickCount: number, held: boolean, recording: boolean): string | null {
  if (mode === 'continuous') return 'toggle';
  if (mode !== 'hold_loop' || clickCount !== 0 || held) return null;
  return recording ? 'release' : 'press';
}
