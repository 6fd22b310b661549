// Which preset the session's details match, and the compact summary of those details.
import type { PracticeSession, Preset } from '$lib/view-model';
import type { Translate } from '$lib/page-operations';

type SessionDetails = Pick<PracticeSession, 'recording_category' | 'recording_tags'>;

export function presetMatches(preset: Preset, session: SessionDetails): boolean {
  const tags = preset.tags ?? [];
  const sessionTags = session.recording_tags ?? [];
  return (
    (preset.category ?? null) === (session.recording_category ?? null) &&
    tags.length === sessionTags.length &&
    tags.every((tag, index) => tag === sessionTags[index])
  );
}

/**
 * The slot the preset choice shows: the chosen one while it still matches,
 * else the only matching one, else none ('').
 */
export function shownPresetSlot(presets: readonly Preset[], session: SessionDetails, chosen: string): string {
  const matching = presets.filter((preset) => presetMatches(preset, session));
  if (matching.some((preset) => String(preset.slot) === chosen)) return chosen;
  return matching.length === 1 ? String(matching[0].slot) : '';
}

export function presetOptionLabel(preset: Preset, t: Translate): string {
  return preset.name || `${t('settingsPresetSlot')} ${preset.slot}`;
}

/** The compact summary's text and tooltip. */
export function metadataSummary(session: SessionDetails, t: Translate): { text: string; tooltip: string } {
  const category = session.recording_category ?? t('uncategorized');
  const tags = session.recording_tags ?? [];
  return {
    text: category + tags.map((tag) => ` · #${tag}`).join(''),
    tooltip: [category, ...tags.map((tag) => `#${tag}`)].join(' · '),
  };
}
