import { describe, expect, it, vi } from 'vitest';
import { MemoEditor, adopt, emptyTrack, shouldAdopt, type MemoTrack } from './memo-editor';
import type { RunOperation } from '$lib/page-operations';
import { aMemo } from '$lib/testing/views';
import type { Memo } from '$lib/view-model';

function track(changes: Partial<MemoTrack> = {}): MemoTrack {
  return { ...emptyTrack(), memoId: 'm1', text: 'hello', base: 'hello', revision: 'r1', ...changes };
}

const memo = (changes: Partial<Memo> = {}): Memo => aMemo({ id: 'm1', title: 'Memo', body: 'hello', revision: 'r1', ...changes });

describe('shouldAdopt', () => {
  it.each([
    ['another memo is selected', track(), memo({ id: 'm2' }), true],
    ['the memo is deselected', track(), null, true],
    ['a first memo is selected', emptyTrack(), memo(), true],
    ['nothing changed', track(), memo(), false],
    ['the body changed elsewhere, no local edits', track(), memo({ body: 'new', revision: 'r2' }), true],
    ['only the revision moved on, no local edits', track(), memo({ revision: 'r2' }), true],
    ['the body changed elsewhere during local edits', track({ text: 'mine' }), memo({ body: 'new', revision: 'r2' }), false],
    ['still nothing selected', emptyTrack(), null, false],
  ])('%s', (_, current, next, expected) => {
    expect(shouldAdopt(current, next)).toBe(expected);
  });

  it('adoption takes body and revision', () => {
    const current = track({ text: 'x' });
    adopt(current, memo({ id: 'm2', body: 'two', revision: 'r9' }));
    expect(current).toEqual({ memoId: 'm2', text: 'two', base: 'two', revision: 'r9' });
    adopt(current, null);
    expect(current).toEqual(emptyTrack());
  });
});

/** A run whose replies the test hands out one at a time. */
function scriptedRun() {
  const calls: { name: string; args: Record<string, unknown> | undefined; reply: (value: unknown) => void }[] = [];
  // The test hands each call the reply the program would give.
  const run: RunOperation = <Reply>(name: string, args?: Record<string, unknown>) =>
    new Promise<Reply | null>((resolve) => calls.push({ name, args, reply: (value) => resolve(value as Reply | null) }));
  return { run, calls };
}

function editorWith(state: MemoTrack, current: () => Memo | null, blocked = () => false) {
  const scripted = scriptedRun();
  const editor = new MemoEditor(state, { run: scripted.run, memo: current, blocked });
  return { editor, calls: scripted.calls };
}

describe('MemoEditor.flush', () => {
  it('succeeds without a request when nothing changed or nothing is selected', async () => {
    expect(await editorWith(track(), () => memo()).editor.flush()).toBe(true);
    expect(await editorWith(emptyTrack(), () => null).editor.flush()).toBe(true);
  });

  it('refuses while recording or shadowing and keeps the text', async () => {
    const state = track({ text: 'edited' });
    const { editor, calls } = editorWith(state, () => memo(), () => true);
    expect(await editor.flush()).toBe(false);
    expect(calls).toHaveLength(0);
    expect(state.text).toBe('edited');
  });

  it('saves with the known revision and takes the reply', async () => {
    const state = track({ text: 'edited' });
    const { editor, calls } = editorWith(state, () => memo());
    const flushed = editor.flush();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].name).toBe('update_memo');
    expect(calls[0].args).toEqual({ memo_id: 'm1', expected_revision: 'r1', body: 'edited' });
    calls[0].reply({ id: 'm1', body: 'edited', revision: 'r2' });
    expect(await flushed).toBe(true);
    expect(state).toEqual({ memoId: 'm1', text: 'edited', base: 'edited', revision: 'r2' });
  });

  it('answers failure and keeps the edits when the save is refused', async () => {
    const state = track({ text: 'edited' });
    const { editor, calls } = editorWith(state, () => memo({ body: 'changed elsewhere', revision: 'r5' }));
    const flushed = editor.flush();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].args?.expected_revision).toBe('r1');
    calls[0].reply(null);
    expect(await flushed).toBe(false);
    expect(state).toMatchObject({ text: 'edited', base: 'hello', revision: 'r1' });
  });

  it('waits for the save in flight before the next one', async () => {
    const state = track({ text: 'first' });
    let studio = memo();
    const { editor, calls } = editorWith(state, () => studio);
    const first = editor.flush();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    state.text = 'second';
    const second = editor.flush();
    await Promise.resolve();
    expect(calls).toHaveLength(1);
    studio = memo({ body: 'first', revision: 'r2' });
    calls[0].reply(studio);
    await vi.waitFor(() => expect(calls).toHaveLength(2));
    expect(calls[1].args).toEqual({ memo_id: 'm1', expected_revision: 'r2', body: 'second' });
    calls[1].reply(memo({ body: 'second', revision: 'r3' }));
    expect(await first).toBe(true);
    expect(await second).toBe(true);
  });

  it('fails the waiting flush when the save in flight failed', async () => {
    const state = track({ text: 'first' });
    const { editor, calls } = editorWith(state, () => memo());
    const first = editor.flush();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    const second = editor.flush();
    calls[0].reply(null);
    expect(await first).toBe(false);
    expect(await second).toBe(false);
    expect(calls).toHaveLength(1);
  });

  it('does not write a reply into another memo selected meanwhile', async () => {
    const state = track({ text: 'edited' });
    const { editor, calls } = editorWith(state, () => memo());
    const flushed = editor.flush();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    adopt(state, memo({ id: 'm2', body: 'other', revision: 'q1' }));
    calls[0].reply({ id: 'm1', revision: 'r2' });
    expect(await flushed).toBe(true);
    expect(state).toEqual({ memoId: 'm2', text: 'other', base: 'other', revision: 'q1' });
  });
});

describe('MemoEditor autosave', () => {
  it('saves once after the last of several quick edits', async () => {
    vi.useFakeTimers();
    try {
      const state = track();
      const { editor, calls } = editorWith(state, () => memo());
      for (const text of ['h', 'he', 'hey']) {
        state.text = text;
        editor.schedule();
        vi.advanceTimersByTime(699);
      }
      expect(calls).toHaveLength(0);
      vi.advanceTimersByTime(1);
      await vi.waitFor(() => expect(calls).toHaveLength(1));
      expect(calls[0].args?.body).toBe('hey');
    } finally {
      vi.useRealTimers();
    }
  });

  it('close cancels the countdown and saves at once', async () => {
    vi.useFakeTimers();
    try {
      const state = track({ text: 'bye' });
      const { editor, calls } = editorWith(state, () => memo());
      editor.schedule();
      const closed = editor.close();
      await vi.waitFor(() => expect(calls).toHaveLength(1));
      calls[0].reply(memo({ body: 'bye', revision: 'r2' }));
      expect(await closed).toBe(true);
      vi.advanceTimersByTime(1000);
      expect(calls).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
