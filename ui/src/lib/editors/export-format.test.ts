import { describe, expect, it } from 'vitest';
import { EXPORT_FORMATS, EXPORT_FORMAT_KEY, exportFailureText, exportOutcome, loadExportFormat, saveExportFormat } from './export-format';

const storageHolding = (stored: string | null) => () => ({
  getItem: (key: string) => (key === EXPORT_FORMAT_KEY ? stored : null),
  setItem: () => {},
});

const noStorage = () => {
  throw new Error('SecurityError');
};

describe('the export formats', () => {
  it('are offered in this order', () => {
    expect(EXPORT_FORMATS.map((format) => [format.id, format.name, format.hintKey])).toEqual([
      ['wav', 'WAV', 'exportWavHint'],
      ['m4a', 'M4A (AAC)', 'exportM4aHint'],
      ['mp3', 'MP3', 'exportMp3Hint'],
      ['flac', 'FLAC', 'exportFlacHint'],
    ]);
  });
});

describe('loadExportFormat', () => {
  it.each<[string, string | null, string]>([
    ['nothing stored', null, 'wav'],
    ['m4a', 'm4a', 'm4a'],
    ['mp3', 'mp3', 'mp3'],
    ['flac', 'flac', 'flac'],
    ['an unknown format', 'ogg', 'wav'],
    ['another letter case', 'MP3', 'wav'],
    ['empty', '', 'wav'],
  ])('%s', (_, stored, format) => expect(loadExportFormat(storageHolding(stored))).toBe(format));

  it('falls back to wav when storage throws', () => {
    expect(loadExportFormat(noStorage)).toBe('wav');
  });
});

describe('saveExportFormat', () => {
  it('stores the format under its key', () => {
    const stored = new Map<string, string>();
    saveExportFormat('flac', () => ({ getItem: () => null, setItem: (key, value) => void stored.set(key, value) }));
    expect([...stored]).toEqual([[EXPORT_FORMAT_KEY, 'flac']]);
  });

  it('ignores storage errors', () => {
    expect(() => saveExportFormat('mp3', noStorage)).not.toThrow();
  });
});

describe('exportOutcome', () => {
  it.each([
    ['a saved file', { path: '/tmp/a.wav', file: 'a.wav' }, 'saved'],
    ['the save dialog cancelled', { cancelled: true }, 'cancelled'],
    ['neither', {}, 'closed'],
    ['no reply', null, 'closed'],
  ])('%s', (_, reply, outcome) => expect(exportOutcome(reply)).toBe(outcome));
});

describe('exportFailureText', () => {
  it.each<[string, unknown, string]>([
    ['an error object', new Error('audio_encode_failed: disk full'), 'audio_encode_failed: disk full'],
    ['a text', 'unsupported_audio_format', 'unsupported_audio_format'],
    ['a text with the prefix and spaces', 'Error:   recording_not_found', 'recording_not_found'],
    ['the prefix only at the start', 'audio_encode_failed: Error: x', 'audio_encode_failed: Error: x'],
  ])('%s', (_, error, text) => expect(exportFailureText(error)).toBe(text));
});
