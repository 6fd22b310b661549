import { describe, expect, it } from 'vitest';
import { aRecorder, aView } from '../testing/views';
import type { Phase, StudioSnapshot } from '../view-model';
import { RecordActionChain, type RecordActionHost } from './action-chain';

function studio(phase: Phase, sequence: number): StudioSnapshot {
  return aView({ snapshot: aRecorder({ phase, snapshot_sequence: sequence }) });
}

interface Pending {
  action: string;
  answer: (reply: StudioSnapshot) => void;
  fail: (error: unknown) => void;
}

/** A page stand-in whose back end answers when the test says so. */
class FakePage implements RecordActionHost {
  snapshot = studio('idle', 1);
  sent: Pending[] = [];
  log: string[] = [];
  inFlightCounts: number[] = [];
  reloadReply: Promise<StudioSnapshot> = Promise.resolve(studio('idle', 1));

  send(action: string) {
    return new Promise<StudioSnapshot>((answer, fail) => {
      this.log.push(`send ${action}`);
      this.sent.push({ action, answer, fail });
    });
  }
  shown() {
    return this.snapshot;
  }
  succeeded(snapshot: StudioSnapshot) {
    this.log.push('succeeded');
    this.snapshot = snapshot;
  }
  failed(error: unknown) {
    this.log.push(`failed ${String(error)}`);
  }
  reload() {
    this.log.push('reload');
    return this.reloadReply;
  }
  reloaded(snapshot: StudioSnapshot) {
    this.log.push('reloaded');
    this.snapshot = snapshot;
  }
  inFlightChanged(count: number) {
    this.inFlightCounts.push(count);
  }
}

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

describe('RecordActionChain', () => {
  it('sends a release queued behind a press only after the press answered', async () => {
    const page = new FakePage();
    const chain = new RecordActionChain(page);
    const pressed = chain.enqueue('press');
    const released = chain.enqueue('release');
    await settle();
    expect(page.sent.map((p) => p.action)).toEqual(['press']);
    expect(chain.inFlight).toBe(2);
    page.sent[0].answer(studio('recording', 2));
    await pressed;
    await settle();
    expect(page.sent.map((p) => p.action)).toEqual(['press', 'release']);
    page.sent[1].answer(studio('loop_playback', 3));
    await released;
    expect(page.snapshot.snapshot.phase).toBe('loop_playback');
    expect(page.inFlightCounts).toEqual([1, 2, 1, 0]);
  });

  it.each([
    { name: 'a failed press', pressOutcome: 'fail' },
    { name: 'a press that did not start a take', pressOutcome: 'idle' },
  ])('drops the release after $name', async ({ pressOutcome }) => {
    const page = new FakePage();
    const chain = new RecordActionChain(page);
    chain.enqueue('press');
    const released = chain.enqueue('release');
    await settle();
    if (pressOutcome === 'fail') page.sent[0].fail('audio_input_unavailable');
    else page.sent[0].answer(studio('idle', 2));
    await released;
    expect(page.sent.map((p) => p.action)).toEqual(['press']);
    expect(chain.inFlight).toBe(0);
  });

  it('shows the failure, then reloads the overview once', async () => {
    const page = new FakePage();
    page.reloadReply = Promise.resolve(studio('idle', 9));
    const chain = new RecordActionChain(page);
    const done = chain.enqueue('toggle');
    await settle();
    page.sent[0].fail('boom');
    await done;
    expect(page.log).toEqual(['send toggle', 'failed boom', 'reload', 'reloaded']);
    expect(page.snapshot.snapshot.snapshot_sequence).toBe(9);
  });

  it('goes on with the next action when the reload after a failure fails too', async () => {
    const page = new FakePage();
    page.reloadReply = Promise.reject(new Error('overview down'));
    const chain = new RecordActionChain(page);
    chain.enqueue('toggle');
    const next = chain.enqueue('hold_loop');
    await settle();
    page.sent[0].fail('boom');
    await settle();
    page.sent[1].answer(studio('idle', 4));
    await next;
    expect(page.log).toEqual(['send toggle', 'failed boom', 'reload', 'send hold_loop', 'succeeded']);
  });

  it('hands every reply on as it came, for the page to merge', async () => {
    const page = new FakePage();
    const chain = new RecordActionChain(page);
    const done = chain.enqueue('pause');
    await settle();
    const reply = { ...studio('idle', 8), language: 'en' };
    page.sent[0].answer(reply);
    await done;
    expect(page.snapshot).toBe(reply);
  });
});
