// The settings dialog's sections in the order of its navigation.
import type { IconName } from '$lib/icons';
import type { Translate } from '$lib/page-operations';
import type { StudioSnapshot } from '$lib/view-model';
import type { SettingsRequests } from './settings-requests.svelte';

export type SectionId = 'general' | 'recording' | 'audio' | 'presets' | 'categories' | 'storage' | 'mcp' | 'about';

export interface Section {
  id: SectionId;
  title: string;
  icon: IconName;
  help: string;
}

export const SECTIONS: readonly Section[] = [
  { id: 'general', title: 'settingsGeneral', icon: 'settings', help: 'settingsGeneralHelp' },
  { id: 'recording', title: 'settingsRecording', icon: 'mic', help: 'settingsRecordingHelp' },
  { id: 'audio', title: 'settingsAudioDevices', icon: 'headphones', help: 'settingsAudioDevicesHelp' },
  { id: 'presets', title: 'presets', icon: 'sliders', help: 'settingsPresetsHelp' },
  { id: 'categories', title: 'settingsCategories', icon: 'tag', help: 'settingsCategoriesHelp' },
  { id: 'storage', title: 'settingsStorage', icon: 'folder', help: 'local' },
  { id: 'mcp', title: 'settingsMcp', icon: 'shield', help: 'settingsMcpHelp' },
  { id: 'about', title: 'settingsAbout', icon: 'info', help: 'settingsAboutHelp' },
];

/** The reply of "local_storage_info". */
export interface StorageInfo {
  audio_bytes?: number;
  path?: string;
  recordings_count?: number;
  recordings_path?: string;
  trash_count?: number;
  version?: string;
}

/** What the sections that change settings receive from the dialog. */
export interface SectionInputs {
  v: StudioSnapshot;
  t: Translate;
  requests: SettingsRequests;
  busy: boolean;
  locked: boolean;
}
