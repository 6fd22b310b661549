import { describe, expect, it } from 'vitest';
import { AudioErrorHelp } from '../audio-help';
import {
  MessageTable,
  UPDATE_SERVER_HOST,
  declareLanguage,
  languageNames,
  languages,
  shownLanguage,
  translate,
} from './index';

// The keys the interface is built on, by area, in table order.
const expectedKeys: Record<string, readonly string[]> = {
  'Settings dialog': [
    'settingsBackup', 'settingsBackupAction', 'settingsBackupHelp', 'settingsUninstallPreserves',
    'settingsBackupDone', 'settingsBackupCancelled', 'settingsBackupFailed', 'settingsAudioDevices',
    'settingsAudioDevicesHelp', 'settingsGeneral', 'settingsRecording', 'settingsCategories',
    'settingsStorage', 'settingsMcp', 'settingsAbout', 'settingsSections', 'settingsGeneralHelp',
    'settingsRecordingHelp', 'settingsPresetsHelp', 'settingsCategoriesHelp', 'settingsMcpHelp',
    'settingsAboutHelp', 'settingsAppearance', 'settingsThemeHelp', 'settingsLanguageHelp',
    'settingsPracticeGoal', 'settingsGoalHelp', 'settingsGoalRange', 'settingsDefaultMode',
    'settingsModeHelp', 'settingsIdleRequired', 'settingsDisplay', 'settingsMilliseconds',
    'settingsMillisecondsHelp', 'settingsShowMemo', 'settingsShowMemoHelp', 'settingsShowPresets',
    'settingsShowPresetsHelp', 'settingsCompact', 'settingsCompactHelp', 'settingsPresetSlot',
    'settingsPresetScope', 'settingsUnsaved', 'settingsSaved', 'settingsSaving', 'settingsTagLimit',
    'settingsNoCategories', 'settingsAudioFiles', 'settingsAudioSize', 'settingsStorageHelp',
    'settingsStoragePath', 'settingsStorageNote', 'settingsRefresh', 'settingsMcpAccess',
    'settingsLibraryHelp', 'settingsTaxonomyReadHelp', 'settingsTaxonomyManageHelp',
    'settingsMcpConfig', 'settingsCopyError', 'settingsVersion', 'settingsReset',
    'settingsResetHelp', 'settingsResetConfirm', 'settingsResetPreserve', 'settingsResetAction',
    'settingsResetDone', 'settingsError', 'settings',
  ],
  'Audio devices, device tests and audio help': [
    'audioInputDevice', 'audioOutputDevice', 'audioSystemDefault', 'audioDeviceDisconnected',
    'audioDevicesFailed', 'audioTestInput', 'audioTestOutput', 'audioTestingInput',
    'audioTestingOutput', 'audioInputDetected', 'audioInputSilent', 'audioInputPeak',
    'audioTestOutputPlayed', 'audioDeviceTestFailed', 'audioDeviceListFailed', 'audioInputMissing',
    'audioOutputMissing', 'audioInputAccessDenied', 'audioInputStartFailed',
    'audioOutputStartFailed', 'audioInputInterrupted', 'audioOutputInterrupted', 'audioInputFormat',
    'audioOutputFormat', 'audioCaptureEmpty', 'audioPlaybackEmpty', 'audioFileMissing',
    'audioFileUnreadable', 'audioDeviceAmbiguous', 'audioMonitorFormat',
    'audioMonitoringInterrupted', 'audioPitchRecording', 'audioCheckInput', 'audioCheckOutput',
    'audioCheckPermission', 'audioChangeInputFormat', 'audioChangeOutputFormat',
    'audioTryLongerRecording', 'audioChooseRecording', 'audioChooseMonitorInput',
    'audioChooseMonitorOutput', 'audioPickAlternative', 'audioFinishBeforePitch',
  ],
  'Voice pitch': [
    'pitchLive', 'pitchMonitorStart', 'pitchMonitorStop', 'pitchMonitorIdle', 'pitchMonitorFailed',
    'pitchMonitorInputHelp', 'pitchSelect', 'pitchLoading', 'pitchError', 'pitchNoPitch',
    'pitchUnknown', 'pitchGraph',
  ],
  'Practice panel placement': [
    'dockBottom', 'dockPosition', 'dockLeft', 'dockTop', 'dockRight', 'dockMove', 'dockHide',
    'dockShow', 'dockDrop',
  ],
  'Mini recorder': [
    'miniRecorder', 'miniOpen', 'miniReturn', 'miniClose', 'miniDrag', 'miniOnTop', 'miniHint',
    'miniReady', 'miniError', 'miniReferenceBusy', 'miniRerecord',
  ],
  'Comparison': [
    'compareRecordings', 'compareHint', 'comparePlaybackHint', 'comparePrevious', 'compareNext',
    'compareSequenceStatus', 'compareReorder', 'compareReorderHint', 'compareUp', 'compareDown',
    'compareInclude', 'compareProgress', 'compareRemove', 'compareMinimum', 'compareAdd',
    'compareAddButton', 'compareSafeEdit', 'compareReordered', 'compareError', 'compareShort',
    'compare',
  ],
  'Shadowing': [
    'refChoose', 'refChooseHint', 'refEmptyHint', 'refReadyHint', 'refRound', 'refSpeakNow',
    'refCountdown', 'refHeadphoneHint', 'refExit', 'refRetry', 'refCompleted', 'refInterrupted',
    'refStopped', 'refSavedTakes', 'refPreview', 'refPickerHint', 'refError', 'refOriginal',
    'refMyTake', 'refStart', 'refListen', 'refReady', 'refRecord', 'refPlayback',
  ],
  'Updates': [
    'updateAvailable', 'updateWhatsNew', 'updateNow', 'updateSkipVersion', 'updateDownloading',
    'updateInstalling', 'updateLatest', 'updateFailed', 'updateRecordingBlocked', 'updateServerUnset',
    'updateReadOnly', 'updateCheckFailed', 'updateDownloadFailed', 'updateRefused', 'updateInstallFailed',
    'updateRolledBack',
  ],
  'Export': [
    'export', 'exportSaved', 'exportTitle', 'exportFormat', 'exportWavHint', 'exportM4aHint',
    'exportMp3Hint', 'exportFlacHint', 'exportChoose', 'exportSaving', 'exportCancelled',
    'exportFailed',
  ],
  'Import': [
    'import', 'importUnsupported', 'importTooLarge',
  ],
  'Memos': [
    'memoShort', 'memoPlaceholder', 'memoBody', 'memoEmptyTitle', 'memoEmptyBody', 'memoFirst',
    'memoPick',
  ],
  'Practice panel and session script': [
    'practicePanel', 'panelContent', 'panelContentHelp', 'panelBoth', 'voicePitch', 'micMonitoring',
    'micMonitoringFailed', 'expandScript', 'sessions', 'customMetadata', 'sessionPreset',
    'expandMemo', 'sessionScript', 'practiceText',
  ],
  'Playback, selection and recorder hints': [
    'pause', 'download', 'openFolder', 'recordingActions', 'paused', 'playbackResume', 'allDates',
    'filter', 'resetFilters', 'selectionActions', 'selected', 'tagLabel', 'background',
    'selectionHint', 'newRecording', 'prepAutosave', 'sessionMetadata', 'futureTakes',
    'releaseHint', 'pressHint', 'duration', 'repeat',
  ],
  'Category colour names': [
    'graphite', 'blue', 'mint', 'violet', 'orange', 'pink',
  ],
  'Navigation, modes and record controls': [
    'tagline', 'practice', 'history', 'memos', 'stats', 'ai', 'local', 'ready', 'idle', 'recording',
    'playing', 'hold', 'continuous', 'reference', 'record', 'finish', 'stop', 'retry', 'saved',
  ],
  'Activity': [
    'today', 'takes', 'minutes', 'total', 'days', 'goal', 'all', 'empty', 'emptyHint',
  ],
  'Library list, editing and reflection': [
    'search', 'category', 'tags', 'uncategorized', 'any', 'play', 'loop', 'sequence', 'close',
    'title', 'save', 'cancel', 'delete', 'trash', 'restore', 'edit', 'reflection', 'reflectionHint',
    'suggestion', 'newMemo', 'useMemo', 'tagInput', 'addTag', 'removeTag', 'tooManyTags',
    'chooseCategory', 'elapsedTotal', 'rename', 'categoryScopeAll', 'categoryExists', 'add', 'done',
    'selfReview', 'reflectionChanged', 'reflectionReload',
  ],
  'Date and tag filters': [
    'dateToday', 'last7Days', 'last30Days', 'customRange', 'rangeStart', 'rangeEnd', 'apply',
    'recordingDate', 'detailedFilters', 'clearTags', 'tagFilterHint', 'findTag', 'noTags',
    'noMatchingTags', 'activeFilters', 'removeFilter', 'clearSearch', 'recordingsCount',
  ],
  'Help, shadowing progress and updates': [
    'showInFolder', 'openMicPrivacy', 'openSoundSettings', 'errorDetail', 'remainingTime',
    'completedRounds', 'updatedTitle', 'checkUpdates', 'checkUpdatesHelp', 'presets', 'none',
  ],
  'AI practice and MCP': [
    'newSession', 'script', 'practiceGoal', 'create', 'prepare', 'end', 'resume', 'leave', 'ended',
    'share', 'enable', 'libraryAccess', 'taxonomyRead', 'taxonomyManage', 'mcpHelp', 'aiPrivacy',
    'copy', 'copied', 'connected', 'disconnected', 'audioGrant',
  ],
  'Appearance and categories': [
    'language', 'theme', 'system', 'light', 'dark', 'color', 'newCategory',
  ],
  'A recording not saved yet': [
    'takeNotSaved', 'takeNotSavedHint', 'takeNotSavedLine', 'takeKeepOpen', 'takeQuitWithout',
  ],
  'General errors and notices': [
    'error', 'conflict', 'noResults', 'savedOk', 'removeSuggestion', 'statsHint', 'preview',
    'windowReloaded',
  ],
};

// Korean and English texts that are given word for word.
const fixedTexts: Record<string, readonly [string, string]> = {
  audioInputMissing: [
    '입력 장치를 찾을 수 없어요',
    'Input device unavailable',
  ],
  audioOutputMissing: [
    '출력 장치를 찾을 수 없어요',
    'Output device unavailable',
  ],
  audioInputAccessDenied: [
    '마이크 접근이 차단됐어요',
    'Microphone access was denied',
  ],
  audioInputStartFailed: [
    '마이크를 시작하지 못했어요',
    'Could not start the microphone',
  ],
  audioOutputStartFailed: [
    '소리 출력을 시작하지 못했어요',
    'Could not start audio output',
  ],
  audioInputFormat: [
    '지원하지 않는 입력 형식이에요',
    'Unsupported input format',
  ],
  audioOutputFormat: [
    '지원하지 않는 출력 형식이에요',
    'Unsupported output format',
  ],
  audioInputInterrupted: [
    '마이크 입력이 중단됐어요',
    'Microphone input stopped',
  ],
  audioOutputInterrupted: [
    '소리 출력이 중단됐어요',
    'Audio output stopped',
  ],
  audioCaptureEmpty: [
    '녹음된 소리가 없어요',
    'No audio was captured',
  ],
  audioPlaybackEmpty: [
    '재생할 소리가 없어요',
    'No audio to play',
  ],
  audioFileUnreadable: [
    '오디오 파일을 읽을 수 없어요',
    'Could not read the audio file',
  ],
  audioFileMissing: [
    '오디오 파일을 찾을 수 없어요',
    'Audio file missing',
  ],
  audioDeviceAmbiguous: [
    '같은 이름의 오디오 장치가 여러 개 있어요',
    'More than one audio device has this name',
  ],
  audioMonitorFormat: [
    '모니터링에서 지원하지 않는 장치 형식이에요',
    'Device format unsupported for monitoring',
  ],
  audioMonitoringInterrupted: [
    '오디오 모니터링이 중단됐어요',
    'Audio monitoring stopped',
  ],
  audioDeviceListFailed: [
    '오디오 장치 목록을 불러오지 못했어요',
    'Could not list audio devices',
  ],
  audioPitchRecording: [
    '녹음 중에는 음높이 모니터링을 켤 수 없어요',
    'Pitch monitoring can’t start while recording',
  ],
  audioCheckInput: [
    '시스템 소리 설정에서 기본 입력 장치를 확인하고 다시 시도하세요.',
    'Check the default input device in the system Sound settings and try again.',
  ],
  audioCheckOutput: [
    '시스템 소리 설정에서 기본 출력 장치를 확인하고 다시 시도하세요.',
    'Check the default output device in the system Sound settings and try again.',
  ],
  audioCheckPermission: [
    '시스템 마이크 설정에서 마이크 액세스와 데스크톱 앱의 액세스를 허용하세요.',
    'Allow microphone access and desktop app access in the system Microphone settings.',
  ],
  audioChangeInputFormat: [
    '시스템 소리 설정에서 입력 장치의 기본 형식을 바꾸거나 다른 마이크를 선택하세요.',
    'Change the input device format or select a different microphone in the system Sound settings.',
  ],
  audioChangeOutputFormat: [
    '시스템 소리 설정에서 출력 장치의 기본 형식을 바꾸거나 다른 장치를 선택하세요.',
    'Change the output device format or select another output in the system Sound settings.',
  ],
  audioTryLongerRecording: [
    '1~2초 동안 다시 녹음해 보세요. 계속 소리가 들어오지 않으면 시스템 소리 설정에서 입력 레벨을 확인하세요.',
    'Record again for a second or two. If no audio comes through, check the input level in the system Sound settings.',
  ],
  audioChooseRecording: [
    '다른 녹음을 선택하거나 다시 녹음해 보세요.',
    'Select another recording or make a new one.',
  ],
  audioChooseMonitorInput: [
    'Tonwick의 설정 → 오디오 장치에서 입력 장치를 확인하세요.',
    'Check the input device in Tonwick Settings → Audio devices.',
  ],
  audioChooseMonitorOutput: [
    'Tonwick의 설정 → 오디오 장치에서 출력 장치를 확인하세요.',
    'Check the output device in Tonwick Settings → Audio devices.',
  ],
  audioPickAlternative: [
    'Tonwick의 오디오 장치 설정에서 다른 장치를 선택한 뒤 다시 시도하세요.',
    'Choose a different device in Tonwick’s audio settings and try again.',
  ],
  audioDevicesFailed: [
    '장치를 불러오지 못했습니다. 새로 고침을 눌러 다시 시도하세요.',
    'Could not load devices. Select Refresh to try again.',
  ],
  audioFinishBeforePitch: [
    '녹음을 끝낸 뒤 음높이 모니터링을 켜세요.',
    'Finish recording before starting pitch monitoring.',
  ],
  errorDetail: [
    '자세한 오류',
    'Error details',
  ],
  openMicPrivacy: [
    '마이크 권한 설정 열기',
    'Open microphone privacy settings',
  ],
  openSoundSettings: [
    '소리 설정 열기',
    'Open sound settings',
  ],
  done: [
    '완료',
    'Done',
  ],
  error: [
    '작업을 마치지 못했습니다',
    'Could not complete the action',
  ],
  conflict: [
    '다른 곳에서 수정되었습니다. 다시 선택해 최신 내용을 확인하세요.',
    'Changed elsewhere. Select it again to load the latest version.',
  ],
  settingsError: [
    '변경 내용을 적용하지 못했습니다. 최신 상태를 확인하고 다시 시도하세요.',
    'Could not apply changes. Check the latest state and try again.',
  ],
  refError: [
    '따라 말하기를 시작할 수 없습니다. 원본 파일과 오디오 장치를 확인하세요.',
    'Could not start shadowing. Check the reference file and audio devices.',
  ],
  compareError: [
    '비교 작업을 완료하지 못했습니다. 녹음 파일과 오디오 장치를 확인하고 다시 시도하세요.',
    'Could not complete the comparison. Check the recording files and audio device, then try again.',
  ],
  compareMinimum: [
    '비교하려면 녹음이 두 개 이상 필요합니다.',
    'Comparison needs at least two recordings.',
  ],
  miniError: [
    '작업을 완료하지 못했습니다. 메인 창에서 확인하세요.',
    'Could not finish. Open the main window to check.',
  ],
  miniReferenceBusy: [
    '따라 말하기를 마친 뒤 미니 녹음을 열어 주세요.',
    'Finish shadowing before opening the mini recorder.',
  ],
  importUnsupported: [
    '이 파일 형식은 열 수 없어요. WAV, MP3, M4A, FLAC, OGG, AIFF 파일을 사용하세요.',
    'This file can’t be opened. Use WAV, MP3, M4A, FLAC, OGG or AIFF.',
  ],
  importTooLarge: [
    '파일이 너무 커요. 64MB 이하 파일을 사용하세요.',
    'The file is too large. Use a file up to 64 MB.',
  ],
  exportFailed: [
    '저장하지 못했습니다',
    'Couldn’t save',
  ],
  exportCancelled: [
    '저장을 취소했습니다.',
    'Export cancelled.',
  ],
  settingsCopyError: [
    '설정을 복사하지 못했습니다. 내용을 직접 선택해 복사하세요.',
    'Could not copy. Select and copy the text manually.',
  ],
  reflectionChanged: [
    '다른 곳에서 돌아보기가 바뀌었습니다. 현재 내용을 확인한 뒤 저장하세요.',
    'This reflection changed elsewhere. Check the current text before saving.',
  ],
  categoryExists: [
    '이미 있는 분류 이름입니다.',
    'A category with this name already exists.',
  ],
  tooManyTags: [
    '태그는 최대 12개까지 추가할 수 있습니다.',
    'You can add up to 12 tags.',
  ],
  settingsTagLimit: [
    '태그는 최대 32개, 각각 40자까지 입력할 수 있습니다.',
    'Use up to 32 tags, each up to 40 characters.',
  ],
  settingsGoalRange: [
    '1~120 사이의 정수로 입력하세요.',
    'Enter a whole number from 1 to 120.',
  ],
  settingsIdleRequired: [
    '녹음이나 재생을 마친 뒤 변경할 수 있습니다.',
    'Finish recording or playback before changing this.',
  ],
  updateFailed: [
    '업데이트하지 못했어요',
    'Couldn’t update',
  ],
  updateRecordingBlocked: [
    '녹음이 끝난 뒤 업데이트할 수 있어요.',
    'You can update after recording.',
  ],
  settingsBackupFailed: [
    '백업을 완료하지 못했습니다. 원본은 그대로입니다. 다른 위치의 여유 공간과 쓰기 권한을 확인한 뒤 다시 시도하세요.',
    'Backup did not complete. Originals are unchanged. Check free space and write permission at another location, then try again.',
  ],
  settingsBackupCancelled: [
    '백업을 취소했습니다. 원본은 그대로입니다.',
    'Backup cancelled. Originals are unchanged.',
  ],
  pitchError: [
    '음높이를 불러오지 못했습니다.',
    'Could not load pitch.',
  ],
  pitchMonitorFailed: [
    '음높이 모니터링을 시작하거나 계속할 수 없습니다. 마이크 연결을 확인하세요.',
    'Pitch monitoring is unavailable. Check your microphone connection.',
  ],
  micMonitoringFailed: [
    '마이크 모니터링을 사용할 수 없습니다. 설정에서 입력·출력 장치를 확인하세요.',
    'Mic monitoring is unavailable. Check the input and output devices in Settings.',
  ],
  audioDeviceTestFailed: [
    '장치 테스트를 마치지 못했어요. 다시 시도해 주세요.',
    'Could not complete the device test. Try again.',
  ],
  audioInputSilent: [
    '입력 신호가 거의 없어요. 마이크 음소거와 입력 볼륨을 확인하세요.',
    'Little or no input detected. Check the microphone mute and input volume.',
  ],
  refInterrupted: [
    '창을 떠나 연습을 멈췄어요. 준비되면 다시 시작하세요.',
    'Practice stopped when the window lost focus. Start again when ready.',
  ],
  preview: [
    '브라우저 미리보기 · 녹음은 데스크톱 앱에서 사용할 수 있습니다',
    'Browser preview · Recording is available in the desktop app',
  ],
  idle: [
    '녹음 준비',
    'Ready to record',
  ],
  recording: [
    '녹음 중',
    'Recording',
  ],
  playing: [
    '듣는 중',
    'Listening',
  ],
  paused: [
    '일시 정지',
    'Paused',
  ],
  hold: [
    '홀드 반복',
    'Hold & Loop',
  ],
  continuous: [
    '연속 녹음',
    'Continuous',
  ],
  reference: [
    '따라 말하기',
    'Shadowing',
  ],
  record: [
    '녹음 시작',
    'Record',
  ],
  finish: [
    '녹음 마치고 듣기',
    'Finish & listen',
  ],
  stop: [
    '재생 중지',
    'Stop playback',
  ],
  retry: [
    '다시 준비',
    'Reset',
  ],
  pressHint: [
    '눌러서 말하기 혹은 스페이스바',
    'Hold to speak, or hold Space',
  ],
  releaseHint: [
    '손을 떼면 바로 듣기',
    'Release to listen',
  ],
  ready: [
    '말하고, 듣고, 다시 한 번.',
    'Speak. Listen. Try again.',
  ],
  saved: [
    '녹음이 자동 저장됩니다',
    'Every take is saved automatically',
  ],
  repeat: [
    '반복',
    'Repeat',
  ],
  play: [
    '듣기',
    'Play',
  ],
  pause: [
    '일시 정지',
    'Pause',
  ],
  playbackResume: [
    '재생 계속',
    'Resume playback',
  ],
  resume: [
    '연습 다시 시작',
    'Resume practice',
  ],
  ended: [
    '종료됨',
    'Ended',
  ],
  miniRecorder: [
    '미니 녹음',
    'Mini recorder',
  ],
  miniOpen: [
    '항상 위 미니 녹음 열기',
    'Open always-on-top mini recorder',
  ],
  miniHint: [
    '녹음을 마치면 바로 반복 듣기',
    'Finish recording to listen on repeat',
  ],
  miniReady: [
    '녹음 준비',
    'Ready to record',
  ],
  miniRerecord: [
    '다시 녹음',
    'Record again',
  ],
  miniDrag: [
    '창 이동 · 방향키로도 이동',
    'Move window · arrow keys also move it',
  ],
  miniOnTop: [
    '항상 위',
    'Always on top',
  ],
  miniReturn: [
    '메인 창으로 돌아가기',
    'Return to main window',
  ],
  miniClose: [
    '미니 창 닫기',
    'Close mini window',
  ],
  settingsDefaultMode: [
    '기본 녹음 모드',
    'Default recording mode',
  ],
  settingsBackupHelp: [
    '휴지통을 포함한 모든 WAV 녹음과 메타데이터를 새 폴더에 복사합니다. 원본은 삭제하지 않습니다. 자동 복원 기능은 아닙니다.',
    'Copy all WAV recordings, including Trash, and portable metadata to a new folder. Originals are not deleted. This is not an automatic restore feature.',
  ],
  settingsUninstallPreserves: [
    '일반적인 앱 제거 후에도 녹음 폴더는 남습니다. 녹음 폴더를 직접 지우기 전에 다른 위치에 백업하세요.',
    'A normal app uninstall keeps your recording folder. Back it up elsewhere before deleting that folder yourself.',
  ],
  settingsStorageNote: [
    '휴지통의 녹음도 복원을 위해 파일을 보관하므로 사용량에 포함됩니다.',
    'Audio in Trash is kept for restoration and included in the total.',
  ],
  settingsResetPreserve: [
    '녹음, 메모, 프리셋, 분류·태그, 돌아보기와 세션은 그대로 보존됩니다.',
    'Recordings, notes, presets, categories, tags, reflections and sessions are kept.',
  ],
  settingsPresetScope: [
    '이 프리셋으로 새로 녹음할 때 적용됩니다. 기존 녹음은 바뀌지 않습니다.',
    'Applies to new recordings with this preset. Existing recordings stay unchanged.',
  ],
  categoryScopeAll: [
    '이름과 색상 변경은 이 분류를 사용하는 모든 녹음에 적용됩니다.',
    'Name and color changes apply to every recording in the category.',
  ],
  compareSafeEdit: [
    '비교 목록에서 빼거나 순서를 바꿔도 원본 녹음은 그대로 보존됩니다.',
    'Removing or reordering here preserves the original recordings.',
  ],
  comparePlaybackHint: [
    '핸들을 드래그하거나 화살표로 순서를 바꾸세요. 순서 변경 시 재생이 멈춥니다.',
    'Drag the handle or use the arrows to reorder. Reordering stops playback.',
  ],
  tagFilterHint: [
    '선택한 태그를 모두 포함한 녹음을 표시합니다.',
    'Shows recordings that have all selected tags.',
  ],
  selectionHint: [
    '1개: 반주 · 2개 이상: 비교',
    '1: accompaniment · 2 or more: compare',
  ],
  refCountdown: [
    '카운트가 끝나면 녹음이 시작됩니다.',
    'Recording starts after the countdown.',
  ],
  refHeadphoneHint: [
    '이어폰을 사용하면 원본과 내 목소리를 더 정확히 들을 수 있어요.',
    'Use headphones to hear the reference and your voice clearly.',
  ],
  settingsThemeHelp: [
    '시스템 설정을 선택하면 시스템 화면 모드를 따릅니다.',
    'System follows the system appearance setting.',
  ],
  settingsLanguageHelp: [
    '변경한 언어가 바로 적용됩니다.',
    'Language changes apply immediately.',
  ],
  settingsModeHelp: [
    '현재 대기 화면과 다음 앱 실행에 적용됩니다.',
    'Applies to the idle screen and next launch.',
  ],
  settingsAudioDevicesHelp: [
    '마이크·음높이 모니터링에 사용할 장치를 고르세요. 일반 녹음과 재생은 시스템 기본 장치를 사용합니다. 마이크 모니터링에는 헤드폰을 권장합니다.',
    'Choose devices for microphone and pitch monitoring. Recording and playback use the system defaults. Use headphones for microphone monitoring.',
  ],
  mcpHelp: [
    'AI 클라이언트에 아래 설정을 등록하세요. 연결은 선택 사항이며 AI가 마이크를 자동으로 켜지 않습니다.',
    'Add this configuration to your AI client. MCP is optional and never starts your microphone.',
  ],
  aiPrivacy: [
    '공유한 텍스트와 별도로 허용한 원본 음성은 연결한 AI 서비스로 전달될 수 있습니다. 원본 접근은 앱 종료·연결 해제·공유 해제 시 초기화됩니다.',
    'Shared text and separately permitted audio may reach your connected AI service. Audio permissions reset on exit, disconnect or unsharing.',
  ],
  statsHint: [
    '녹음 시간과 횟수로 연습량을 확인합니다. 음성 품질 점수가 아닙니다.',
    'Track recording time and takes. These are activity measures, not voice quality scores.',
  ],
  local: [
    '녹음은 이 PC에 저장됩니다',
    'Recordings stay on this PC',
  ],
  settingsLibraryHelp: [
    '허용하면 공유 세션 밖의 녹음 제목·분류·태그도 조회할 수 있습니다.',
    'Allows metadata access outside shared sessions.',
  ],
  settingsTaxonomyManageHelp: [
    '목록 조회를 허용한 뒤 분류·태그 관리도 허용할 수 있습니다.',
    'Enable catalog access before allowing management.',
  ],
};
const table: Readonly<Record<string, readonly string[]>> = MessageTable;
const allKeys = Object.values(expectedKeys).flat();

describe('MessageTable', () => {
  it('holds exactly the expected keys, in their order', () => {
    expect(allKeys).toHaveLength(401);
    expect(new Set(allKeys).size).toBe(allKeys.length);
    expect(Object.keys(table)).toEqual(allKeys);
  });

  it('gives every key five non-empty, trimmed texts', () => {
    for (const key of allKeys) {
      const row = table[key];
      expect(row, key).toHaveLength(languages.length);
      for (const text of row) {
        expect(text.trim(), `${key}: "${text}"`).toBe(text);
        expect(text.length, key).toBeGreaterThan(0);
      }
    }
  });

  it('keeps the fixed Korean and English texts word for word', () => {
    for (const [key, [ko, en]] of Object.entries(fixedTexts)) {
      expect(table[key]?.slice(0, 2), key).toEqual([ko, en]);
    }
  });

  it('reads "Voice Pitch" for the voice pitch view in every language', () => {
    expect(table.voicePitch).toEqual(Array(languages.length).fill('Voice Pitch'));
  });

  it('has no placeholders, markup or stand-ins for typographic characters', () => {
    const forbidden = [/\{\w*\}/, /%\w/, /\$\{/, /<\/?[a-z]/i, /\.\.\./, /'/, /->/];
    for (const key of allKeys) {
      for (const text of table[key]) {
        for (const pattern of forbidden) expect(text, key).not.toMatch(pattern);
      }
    }
  });

  it('keeps the typographic characters of the fixed texts in every language', () => {
    // Arrows, ellipses and separator dots carry meaning, so each translation keeps them.
    for (const [key, [ko, en]] of Object.entries(fixedTexts)) {
      for (const mark of ['→', '…', ' · ']) {
        if (!ko.includes(mark) && !en.includes(mark)) continue;
        for (const text of table[key]) expect(text, `${key} keeps "${mark}"`).toContain(mark);
      }
    }
  });

  it('puts no space between two Japanese or Chinese characters', () => {
    // Spaces there only set off Latin words and the separator dot.
    const cjk = '[\\p{Script=Han}\\p{Script=Hiragana}\\p{Script=Katakana}ー、。]';
    const strayGap = new RegExp(`${cjk}\\s+${cjk}`, 'u');
    for (const key of allKeys) {
      for (const language of ['ja', 'zh'] as const) {
        expect(table[key][languages.indexOf(language)], `${key} (${language})`).not.toMatch(strayGap);
      }
    }
  });

  it('names the product Tonwick in the device advice', () => {
    for (const key of ['audioChooseMonitorInput', 'audioChooseMonitorOutput', 'audioPickAlternative']) {
      for (const text of table[key]) expect(text, key).toContain('Tonwick');
    }
  });

  it('names the update server in the update check help, or no empty brackets when the build has none', () => {
    for (const text of table.checkUpdatesHelp) {
      if (UPDATE_SERVER_HOST) expect(text).toContain(UPDATE_SERVER_HOST);
      else expect(text).not.toMatch(/\(\s*\)|（\s*）/);
    }
  });

  it('keeps rows with equal texts apart', () => {
    expect(table.miniReady).toEqual(table.idle);
    expect(table.pause[0]).toBe(table.paused[0]);
  });
});

describe('translate', () => {
  it('gives the text of each language in table order', () => {
    languages.forEach((language, index) => {
      expect(translate(language, 'settings')).toBe(MessageTable.settings[index]);
    });
  });

  it('speaks Korean when no language is known yet', () => {
    expect(translate('', 'record')).toBe('녹음 시작');
    expect(translate(undefined, 'record')).toBe('녹음 시작');
    expect(translate(null, 'record')).toBe('녹음 시작');
  });

  it('shows the key itself for an unknown key or language', () => {
    expect(translate('en', 'noSuchMessage')).toBe('noSuchMessage');
    expect(translate('fr', 'record')).toBe('record');
    expect(translate('EN', 'record')).toBe('record');
    expect(translate('en', 'toString')).toBe('toString');
    expect(translate('en', '__proto__')).toBe('__proto__');
  });
});

describe('the language a page declares', () => {
  it.each([
    ['en', 'en'],
    ['ja', 'ja'],
    ['', 'ko'],
    [undefined, 'ko'],
    [null, 'ko'],
  ])('for the language %j: %j', (language, code) => {
    expect(shownLanguage(language)).toBe(code);
    const document = { documentElement: { lang: 'ko' } } as unknown as Document;
    declareLanguage(document, language);
    expect(document.documentElement.lang).toBe(code);
  });
});

describe('languageNames', () => {
  it('names each language in itself, in picker order', () => {
    expect(Object.entries(languageNames)).toEqual([
      ['ko', '한국어'],
      ['en', 'English'],
      ['ja', '日本語'],
      ['zh', '简体中文'],
      ['es', 'Español'],
    ]);
  });
});

// Message lookups in the interface code: t('key'), t("key") or translate(language, 'key').
const lookupPattern = /\b(?:t|translate)\(\s*(?:[^,()'"`]+,\s*)?(['"`])([A-Za-z][A-Za-z0-9]*)\1\s*\)/g;

// Every interface source file, as text, by its path.
const sources: Record<string, string> = import.meta.glob(
  ['../../**/*.{ts,js,svelte}', '!../../**/*.test.ts'],
  { query: '?raw', import: 'default', eager: true },
);

function keysUsedIn(source: string): string[] {
  return [...source.matchAll(lookupPattern)].map((match) => match[2]);
}

describe('message keys in the interface code', () => {
  it('finds the lookup forms', () => {
    const sample = `t('record') + t("play") + translate(language, 'stop') + $t('pause') + format('x')`;
    expect(keysUsedIn(sample)).toEqual(['record', 'play', 'stop', 'pause']);
  });

  it('include the audio help table, all of it in the table', () => {
    const keys = Object.values(AudioErrorHelp).flatMap(({ title, hint }) => [title, hint]);
    expect(keys.filter((key) => !Object.hasOwn(table, key))).toEqual([]);
  });

  it('are all in the table', () => {
    expect(Object.keys(sources)).toContain('../audio-help.ts');
    const missing = Object.entries(sources).flatMap(([file, source]) =>
      keysUsedIn(source)
        .filter((key) => !Object.hasOwn(table, key))
        .map((key) => `${file}: ${key}`),
    );
    expect(missing).toEqual([]);
  });
});
