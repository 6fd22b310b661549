import { describe, expect, it } from 'vitest';
import { MessageTable } from '$lib/i18n';
import {
  DOWNLOAD_START,
  afterProgress,
  downloadPercent,
  loadSkipped,
  noteLines,
  noticeLook,
  readFailedUpdate,
  readOffer,
  takePending,
  updateErrorText,
  updateFailure,
  type KeyStorage,
} from './update-rules';

class MemoryStorage implements KeyStorage {
  readonly items = new Map<string, string>();
  constructor(entries: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(entries)) this.items.set(key, value);
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

const broken: KeyStorage = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('denied');
  },
  removeItem: () => {
    throw new Error('denied');
  },
};

describe('noteLines', () => {
  it.each([
    ['', []],
    ['plain', [{ text: 'plain', bullet: false }]],
    ['- Faster start', [{ text: 'Faster start', bullet: true }]],
    ['• dot\r\n* star', [{ text: 'dot', bullet: true }, { text: 'star', bullet: true }]],
    ['## Fixes\n\n   \n#Heading', [{ text: 'Fixes', bullet: false }, { text: 'Heading', bullet: false }]],
    ['-no blank', [{ text: '-no blank', bullet: false }]],
    ['- ## both', [{ text: 'both', bullet: true }]],
    ['  indented  ', [{ text: 'indented', bullet: false }]],
  ])('%j', (notes, lines) => {
    expect(noteLines(notes)).toEqual(lines);
  });
});

describe('updateErrorText', () => {
  it.each([
    ['Error: the package has no signature', 'the package has no signature'],
    ['Error:tight', 'tight'],
    ['no prefix', 'no prefix'],
    [new Error('Error:   spaced'), 'spaced'],
    ['An Error: inside', 'An Error: inside'],
  ])('%j', (error, text) => {
    expect(updateErrorText(error)).toBe(text);
  });
});

describe('updateFailure', () => {
  it.each([
    ['update_server_unset', { message: 'updateServerUnset', detail: '' }],
    ['update_read_only: /usr/lib/tonwick (Permission denied (os error 13))',
      { message: 'updateReadOnly', detail: '/usr/lib/tonwick (Permission denied (os error 13))' }],
    ['update_check_failed: the release has no package for linux-riscv64',
      { message: 'updateCheckFailed', detail: 'the release has no package for linux-riscv64' }],
    ['Error: update_download_failed: cannot download the package: Couldn’t connect to server',
      { message: 'updateDownloadFailed', detail: 'cannot download the package: Couldn’t connect to server' }],
    ['update_refused: the package is signed for linux-aarch64, not for linux-x86_64',
      { message: 'updateRefused', detail: 'the package is signed for linux-aarch64, not for linux-x86_64' }],
    ['update_install_failed: cannot put the new Tonwick in place: x\ny',
      { message: 'updateInstallFailed', detail: 'cannot put the new Tonwick in place: x\ny' }],
    ['update_rolled_back: the new version ended before it showed its window',
      { message: 'updateRolledBack', detail: 'the new version ended before it showed its window' }],
    // Texts without a code of the updater stay whole.
    ['restart is not available', { detail: 'restart is not available' }],
    ['update_unknown_code: detail', { detail: 'update_unknown_code: detail' }],
    ['toString: detail', { detail: 'toString: detail' }],
  ])('%s', (error, failure) => {
    expect(updateFailure(error)).toEqual(failure);
  });

  it('words every code with a row of the message table', () => {
    const codes = ['update_server_unset', 'update_read_only', 'update_check_failed', 'update_download_failed',
      'update_refused', 'update_install_failed', 'update_rolled_back'];
    for (const code of codes) expect(Object.keys(MessageTable)).toContain(updateFailure(code).message);
  });
});

describe('readFailedUpdate', () => {
  it.each([
    [{ version: '0.8.0', error: 'update_rolled_back: why' }, { version: '0.8.0', error: 'update_rolled_back: why' }],
    [null, null],
    [{ version: '0.8.0' }, null],
    ['update_rolled_back', null],
  ])('%j', (reply, failed) => {
    expect(readFailedUpdate(reply)).toEqual(failed);
  });
});

describe('downloadPercent', () => {
  it.each([
    [0, 0, undefined],
    [500, 0, undefined],
    [0, 1000, 0],
    [333, 1000, 33],
    [335, 1000, 34],
    [1000, 1000, 100],
  ])('%d of %d', (downloaded, total, percent) => {
    expect(downloadPercent(downloaded, total)).toBe(percent);
  });
});

describe('loadSkipped', () => {
  it.each([
    ['nothing stored', {}, [], {}],
    ['the list', { 'twk.skippedUpdates': '["0.8.0","0.9.0",3]' }, ['0.8.0', '0.9.0'], { 'twk.skippedUpdates': '["0.8.0","0.9.0",3]' }],
    [
      'the older form moves into the list',
      { 'twk.skippedUpdates': '["0.8.0"]', 'twk.updateSnooze': '{"version":"0.8.1"}' },
      ['0.8.0', '0.8.1'],
      { 'twk.skippedUpdates': '["0.8.0","0.8.1"]' },
    ],
    ['only the older form', { 'twk.updateSnooze': '{"version":"0.8.1"}' }, ['0.8.1'], { 'twk.skippedUpdates': '["0.8.1"]' }],
    ['an unreadable list', { 'twk.skippedUpdates': '[' }, [], { 'twk.skippedUpdates': '[' }],
    ['an older form without a version', { 'twk.updateSnooze': '{"v":1}' }, [], { 'twk.updateSnooze': '{"v":1}' }],
  ])('%s', (_name, stored, versions, after) => {
    const storage = new MemoryStorage(stored);
    expect([...loadSkipped(storage, new Set())].sort()).toEqual(versions);
    expect(Object.fromEntries(storage.items)).toEqual(after);
  });

  it('keeps the versions it had and reads failing storage as empty', () => {
    expect([...loadSkipped(broken, new Set(['0.7.5']))]).toEqual(['0.7.5']);
  });
});

describe('takePending', () => {
  it.each([
    ['no marker', undefined, undefined],
    ['the running version', '{"version":"0.8.0","notes":"- new"}', { version: '0.8.0', notes: '- new' }],
    ['without notes', '{"version":"0.8.0"}', { version: '0.8.0', notes: '' }],
    ['another version', '{"version":"0.9.0","notes":"x"}', undefined],
    ['unreadable', '{', undefined],
  ])('%s', (_name, marker, pending) => {
    const storage = new MemoryStorage(marker === undefined ? {} : { 'twk.pendingUpdate': marker });
    expect(takePending(storage, '0.8.0')).toEqual(pending);
    expect(storage.items.has('twk.pendingUpdate')).toBe(false);
  });

  it('reads failing storage as no marker', () => {
    expect(takePending(broken, '0.8.0')).toBeUndefined();
  });
});

describe('readOffer', () => {
  it.each([
    ['nothing offered', null, null],
    ['an offer with notes', { rid: 3, version: '0.8.0', body: '- new', date: null }, { rid: 3, version: '0.8.0', notes: '- new' }],
    ['an offer without notes', { rid: 4, currentVersion: '0.7.0', version: '0.8.0' }, { rid: 4, version: '0.8.0', notes: '' }],
    ['no handle', { version: '0.8.0' }, null],
    ['no version', { rid: 1 }, null],
    ['a text', 'update', null],
  ])('%s', (_name, reply, offer) => {
    expect(readOffer(reply)).toEqual(offer);
  });
});

describe('afterProgress', () => {
  const midway = { downloaded: 100, total: 1000, finished: false };
  it.each([
    ['start with a length', DOWNLOAD_START, { event: 'Started', data: { contentLength: 1000 } }, { ...DOWNLOAD_START, total: 1000 }],
    ['start without a length', DOWNLOAD_START, { event: 'Started', data: {} }, DOWNLOAD_START],
    ['a chunk', midway, { event: 'Progress', data: { chunkLength: 50 } }, { ...midway, downloaded: 150 }],
    ['a chunk without a length', midway, { event: 'Progress' }, midway],
    ['the end', midway, { event: 'Finished' }, { ...midway, finished: true }],
    ['another event', midway, { event: 'Paused' }, midway],
    ['no object', midway, 'Progress', midway],
  ])('%s', (_name, before, message, after) => {
    expect(afterProgress(before, message)).toEqual(after);
  });
});

describe('noticeLook', () => {
  it.each([
    ['updated', 'check', 'done', 'updatedTitle'],
    ['latest', 'check', 'done', 'updateLatest'],
    ['failed', 'info', 'failed', 'updateFailed'],
    ['available', 'download', '', 'updateAvailable'],
    ['downloading', 'download', '', 'updateAvailable'],
    ['installing', 'download', '', 'updateAvailable'],
  ] as const)('%s', (status, icon, badge, title) => {
    expect(noticeLook(status)).toEqual({ icon, badge, title });
  });
});
