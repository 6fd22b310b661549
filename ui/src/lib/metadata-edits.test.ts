import { describe, expect, it } from 'vitest';
import { MetadataEdits, revisionToSend } from './metadata-edits';
import type { RunOperation } from './page-operations';
import { aTake } from './testing/views';

describe('revisionToSend', () => {
  const own = new Map([
    ['r1', 'r2'],
    ['r2', 'r3'],
    ['x1', 'x2'],
  ]);
  it.each([
    ['a revision no edit of the page replaced', 'r3', 'r3'],
    ['replaced once', 'r2', 'r3'],
    ['replaced twice', 'r1', 'r3'],
    ['a revision the page never saw', 'elsewhere', 'elsewhere'],
  ])('%s', (_, seen, expected) => {
    expect(revisionToSend(seen, own)).toBe(expected);
  });
});

/**
 * A stand-in for the page's `run` against a library of takes with revisions:
 * each call waits until the test answers it; the answer applies the edit as
 * the library does, refusing a stale revision (null, as `run` answers a failure).
 */
function library(revisions: Record<string, string>) {
  const calls: { name: string; args: Record<string, unknown>; answer: () => void }[] = [];
  let next = 0;
  const run = ((name: string, args: Record<string, unknown> = {}) =>
    new Promise<unknown>((resolve) => {
      const answer = () => {
        const updates = (args.updates as { take_id: string; expected_revision?: string }[] | undefined) ?? [{ take_id: String(args.take_id) }];
        if (updates.some((update) => update.expected_revision !== undefined && update.expected_revision !== revisions[update.take_id])) {
          resolve(null);
          return;
        }
        for (const update of updates) revisions[update.take_id] = `${update.take_id}-${(next += 1)}`;
        resolve({ recordings: updates.map((update) => ({ id: update.take_id, metadata_revision: revisions[update.take_id] })) });
      };
      calls.push({ name, args, answer });
    })) as RunOperation;
  const sentRevisions = () =>
    calls.map((call) => (call.args.updates as { expected_revision?: string }[] | undefined)?.map((update) => update.expected_revision) ?? 'rename');
  return { run, calls, revisions, sentRevisions };
}

const flush = () => new Promise((resolve) => setTimeout(resolve));

describe('MetadataEdits', () => {
  it('sends a second edit of a take after the first answered, with the revision it answered', async () => {
    const lib = library({ a: 'a-0' });
    const edits = new MetadataEdits(lib.run);
    const first = edits.classify([{ take_id: 'a', expected_revision: 'a-0', tags: ['new'], tags_mode: 'add' }]);
    const second = edits.classify([{ take_id: 'a', expected_revision: 'a-0', tags: ['old'], tags_mode: 'remove' }]);
    await flush();
    expect(lib.calls).toHaveLength(1);
    lib.calls[0].answer();
    await first;
    await flush();
    lib.calls[1].answer();
    expect(await second).not.toBeNull();
    expect(lib.sentRevisions()).toEqual([['a-0'], ['a-1']]);
  });

  it('after a refused edit, the next one carries the revision its user saw', async () => {
    const lib = library({ a: 'changed-elsewhere' });
    const edits = new MetadataEdits(lib.run);
    const first = edits.classify([{ take_id: 'a', expected_revision: 'a-0', category: 'x' }]);
    const second = edits.classify([{ take_id: 'a', expected_revision: 'a-0', category: 'y' }]);
    await flush();
    lib.calls[0].answer();
    expect(await first).toBeNull();
    await flush();
    lib.calls[1].answer();
    expect(await second).toBeNull();
    expect(lib.sentRevisions()).toEqual([['a-0'], ['a-0']]);
  });

  it('a change made elsewhere after the page\'s own edit is still refused', async () => {
    const lib = library({ a: 'a-0' });
    const edits = new MetadataEdits(lib.run);
    const first = edits.classify([{ take_id: 'a', expected_revision: 'a-0', category: 'x' }]);
    await flush();
    lib.calls[0].answer();
    await first;
    lib.revisions.a = 'elsewhere';
    const second = edits.classify([{ take_id: 'a', expected_revision: 'a-0', category: 'y' }]);
    await flush();
    lib.calls[1].answer();
    expect(await second).toBeNull();
  });

  it('a rename goes in turn with the take\'s edits and hands its revision on', async () => {
    const lib = library({ a: 'a-0' });
    const edits = new MetadataEdits(lib.run);
    const renamed = edits.rename(aTake({ id: 'a', metadata_revision: 'a-0' }), 'New title');
    const tagged = edits.classify([{ take_id: 'a', expected_revision: 'a-0', tags: ['t'], tags_mode: 'add' }]);
    await flush();
    lib.calls[0].answer();
    await renamed;
    await flush();
    lib.calls[1].answer();
    expect(await tagged).not.toBeNull();
    expect(lib.sentRevisions()).toEqual(['rename', ['a-1']]);
  });

  it('edits of other takes do not wait; an edit of several takes waits for each of them', async () => {
    const lib = library({ a: 'a-0', b: 'b-0' });
    const edits = new MetadataEdits(lib.run);
    void edits.classify([{ take_id: 'a', expected_revision: 'a-0', category: 'x' }]);
    void edits.classify([{ take_id: 'b', expected_revision: 'b-0', category: 'x' }]);
    const both = edits.classify([
      { take_id: 'a', expected_revision: 'a-0', tags: ['t'], tags_mode: 'add' },
      { take_id: 'b', expected_revision: 'b-0', tags: ['t'], tags_mode: 'add' },
    ]);
    await flush();
    expect(lib.calls).toHaveLength(2);
    lib.calls[0].answer();
    await flush();
    expect(lib.calls).toHaveLength(2);
    lib.calls[1].answer();
    await flush();
    lib.calls[2].answer();
    expect(await both).not.toBeNull();
    expect(lib.sentRevisions()).toEqual([['a-0'], ['b-0'], ['a-1', 'b-2']]);
  });

  it('settles once the edits of the takes asked about answered', async () => {
    const lib = library({ a: 'a-0', b: 'b-0' });
    const edits = new MetadataEdits(lib.run);
    void edits.classify([{ take_id: 'a', expected_revision: 'a-0', category: 'x' }]);
    let settled = false;
    void edits.settled(['a']).then(() => (settled = true));
    await edits.settled(['b']);
    await flush();
    expect(settled).toBe(false);
    lib.calls[0].answer();
    await flush();
    expect(settled).toBe(true);
  });
});
