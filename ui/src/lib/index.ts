// The shared module of both pages.
export { inDesktopShell, invokeCommand, subscribeEvent, openChannel } from './shell';
export {
  PreviewSnapshot,
  loadOverview,
  loadLiveSnapshot,
  operateAction,
  sendRecordAction,
  type StudioSnapshot,
  type RecorderSnapshot,
  type LiveSnapshotReply,
} from './commands';
export { AudioErrorHelp, audioIssueFor, type AudioIssue } from './audio-help';
export { formatClock } from './clock';
export { MessageTable, translate, languageNames, languages, type Language, type MessageKey } from './i18n';
export { default as Icon } from './Icon.svelte';
export { default as WaveformCanvas } from './waveform/WaveformCanvas.svelte';
