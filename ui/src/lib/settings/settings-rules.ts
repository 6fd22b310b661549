// The settings dialog's rules that need no page: the client checks, the preset
// drafts, the backup's outcome and the texts of the storage and about sections.
import { distinctTags } from '$lib/editors/tag-text';
import type { McpConfig, Preset, StudioSnapshot } from '$lib/view-model';

export const GOAL_MIN = 1;
export const GOAL_MAX = 120;
export const PRESET_TAG_LIMIT = 32;
export const PRESET_TAG_LENGTH = 40;

/** The daily goal typed in a field, or null when it is not a whole number from 1 to 120. */
export function goalFromText(text: string): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const goal = Number(text);
  return goal >= GOAL_MIN && goal <= GOAL_MAX ? goal : null;
}

/** Whether the dialog's controls that change the library must wait: anything but an idle recorder. */
export function settingsLocked(v: StudioSnapshot): boolean {
  return v.snapshot.phase !== 'idle' || v.reference != null;
}

/** A practice session's texts as the assistant dialog's forms hold them. */
export interface SessionTexts {
  title: string;
  script: string;
  goal: string;
}

/** Whether a session's form may be sent: the library takes no blank title, script or goal. */
export function sessionTextsComplete(texts: SessionTexts): boolean {
  return [texts.title, texts.script, texts.goal].every((text) => text.trim() !== '');
}

export interface PresetDraft {
  name: string;
  /** Empty for none. */
  category: string;
  /** One text, comma separated. */
  tags: string;
  /** The preset as last loaded, sent back as the expected preset. */
  original: Preset;
}

export function draftOf(preset: Preset): PresetDraft {
  return {
    name: preset.name ?? '',
    category: preset.category ?? '',
    tags: (preset.tags ?? []).join(', '),
    original: structuredClone(preset),
  };
}

/** Every preset without a draft gets one; existing drafts stay as they are. */
export function withDrafts(drafts: ReadonlyMap<number, PresetDraft>, presets: readonly Preset[]): Map<number, PresetDraft> {
  const next = new Map(drafts);
  for (const preset of presets) {
    if (!next.has(preset.slot)) next.set(preset.slot, draftOf(preset));
  }
  return next;
}

export function draftIsDirty(draft: PresetDraft | undefined): boolean {
  if (draft === undefined) return false;
  const { original } = draft;
  return (
    draft.name !== (original.name ?? '') ||
    draft.category !== (original.category ?? '') ||
    draft.tags !== (original.tags ?? []).join(', ')
  );
}

export type PresetSave = { kind: 'tagLimit' } | { kind: 'send'; args: Record<string, unknown>; sent: Preset };

/** What Save does with a draft: the request, or the refusal of a tag list over the limits. */
export function presetSave(slot: number, draft: PresetDraft): PresetSave {
  const tags = distinctTags(draft.tags);
  if (tags.length > PRESET_TAG_LIMIT || tags.some((tag) => [...tag].length > PRESET_TAG_LENGTH)) return { kind: 'tagLimit' };
  const sent: Preset = { slot, name: draft.name.trim(), category: draft.category === '' ? null : draft.category, tags };
  return {
    kind: 'send',
    sent,
    args: { slot, name: sent.name, category: sent.category, tags, expected_preset: draft.original },
  };
}

/** The draft after a saved preset: from the reply's preset of the slot, else from what was sent. */
export function draftAfterSave(reply: Pick<StudioSnapshot, 'presets'> | null | undefined, sent: Preset): PresetDraft {
  const saved = Array.isArray(reply?.presets) ? reply.presets.find((preset) => preset.slot === sent.slot) : undefined;
  return draftOf(saved ?? sent);
}

export function slotLabel(preset: Pick<Preset, 'name'> | undefined, slot: number, slotWord: string): string {
  return preset?.name ? preset.name : `${slotWord} ${slot}`;
}

export type BackupOutcome = { kind: 'saved'; path: string } | { kind: 'cancelled' } | { kind: 'failed' };

/** A null reply is a cancelled picker, a non-empty text the new backup's folder; anything else failed. */
export function backupOutcome(reply: unknown): BackupOutcome {
  if (reply === null) return { kind: 'cancelled' };
  if (typeof reply === 'string' && reply !== '') return { kind: 'saved', path: reply };
  return { kind: 'failed' };
}

/** Bytes as megabytes with at most one decimal, in the language's number format. */
export function megabytesText(bytes: unknown, language: string): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes)) return '—';
  return new Intl.NumberFormat(language, { style: 'unit', unit: 'megabyte', maximumFractionDigits: 1 }).format(
    bytes / 1024 / 1024,
  );
}

const ARCHITECTURE_NAMES: Readonly<Record<string, string>> = { x86_64: 'x86-64', amd64: 'x86-64' };

/** "Linux x86-64", or Linux with the architecture the browser reports ("Linux x86_64" from navigator.platform). */
export function platformLabel(platform: string): string {
  const architecture = platform.replace(/^\s*linux\s*/i, '').trim();
  if (architecture === '') return 'Linux';
  return `Linux ${ARCHITECTURE_NAMES[architecture.toLowerCase()] ?? architecture}`;
}

/** The client configuration when the view names none: the server found through PATH. */
export const FALLBACK_MCP_CONFIG: McpConfig = { mcpServers: { tonwick: { command: 'twk-mcp', args: [] } } };

/** The configuration snippet an MCP client takes as it stands. */
export function mcpSnippet(config: McpConfig | null | undefined): string {
  return JSON.stringify(config ?? FALLBACK_MCP_CONFIG, null, 2);
}
