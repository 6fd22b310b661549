// The modal dialog slot's kinds: the title's message key and the extra
// classes of each.

export type DialogKind =
  | 'batch'
  | 'edit'
  | 'categories'
  | 'sessionMetadata'
  | 'sessionScript'
  | 'memos'
  | 'stats'
  | 'ai'
  | 'settings';

export type BatchKind = 'category' | 'tags';

interface DialogFrame {
  titleKey: string;
  classes: readonly string[];
}

const frames: Readonly<Record<Exclude<DialogKind, 'batch'>, DialogFrame>> = {
  edit: { titleKey: 'edit', classes: ['editor-dialog'] },
  categories: { titleKey: 'settingsCategories', classes: ['categories-dialog'] },
  sessionMetadata: { titleKey: 'sessionMetadata', classes: [] },
  sessionScript: { titleKey: 'sessionScript', classes: ['workspace-dialog'] },
  memos: { titleKey: 'memos', classes: ['workspace-dialog', 'memos-dialog'] },
  stats: { titleKey: 'stats', classes: [] },
  ai: { titleKey: 'ai', classes: ['workspace-dialog', 'ai-dialog'] },
  settings: { titleKey: 'settings', classes: ['settings-dialog'] },
};

export function isDialogKind(kind: string): kind is DialogKind {
  return kind === 'batch' || Object.hasOwn(frames, kind);
}

export function dialogFrame(kind: DialogKind, batchKind: BatchKind): DialogFrame {
  return kind === 'batch' ? { titleKey: batchKind, classes: [] } : frames[kind];
}
