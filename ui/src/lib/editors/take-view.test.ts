import { describe, expect, it } from 'vitest';
import { aNote, aSession, aTake, aView } from '$lib/testing/views';
import { audioGrantOffered, audioGranted, suggestionRemoval, takeHeaderLine, takeSuggestions } from './take-view';

describe('takeHeaderLine', () => {
  const made = Date.UTC(2024, 0, 2, 3, 4, 5);
  const local = new Date(made).toLocaleString('en');
  it.each([
    ['the local time and the length without milliseconds', made, 83_999, `${local} · 01:23`],
    ['only the length when the time is unknown', null, 83_999, '01:23'],
    ['only the time when the length is unknown', made, null, local],
    ['nothing when both are unknown', null, null, ''],
  ])('gives %s', (_, created_at, duration_ms, line) => {
    expect(takeHeaderLine(aTake({ id: 'a', created_at, duration_ms }), 'en')).toBe(line);
  });
});

describe('takeSuggestions', () => {
  const v = aView({
    sessions: [
      aSession({
        id: 's1',
        notes: [
          aNote({ id: 'n1', take_id: 'a', text: 'slower' }),
          aNote({ id: 'n2', take_id: 'a', kind: 'reflection', text: 'own words' }),
          aNote({ id: 'n3', take_id: 'b', text: 'other take' }),
          aNote({ id: 'n4', take_id: null, text: 'the session' }),
        ],
      }),
      aSession({ id: 's2', notes: [aNote({ id: 'n5', take_id: 'a', text: 'breathe' })] }),
    ],
  });

  it('collects the suggestions on the take from every session, in order', () => {
    const found = takeSuggestions(v, 'a');
    expect(found.map(({ sessionId, note }) => [sessionId, note.text])).toEqual([
      ['s1', 'slower'],
      ['s2', 'breathe'],
    ]);
    expect(found.map(suggestionRemoval)).toEqual([
      { session_id: 's1', note_id: 'n1' },
      { session_id: 's2', note_id: 'n5' },
    ]);
  });

  it('finds nothing for a take without suggestions', () => {
    expect(takeSuggestions(v, 'c')).toEqual([]);
  });
});

describe('the audio permission', () => {
  const take = aTake({ id: 't', session_id: 's' });
  const viewWith = (enabled: boolean, shared: boolean, grants: string[] = []) =>
    aView({
      permissions: { ...aView().permissions, enabled },
      sessions: [aSession({ id: 's', shared }), aSession({ id: 'other', shared: true })],
      audio_grants: grants,
    });

  it.each<[string, boolean, boolean, string | null, boolean]>([
    ['a take of a shared session, assistant on', true, true, 's', true],
    ['the assistant switched off', false, true, 's', false],
    ['a session not shared', true, false, 's', false],
    ['a take outside any session', true, true, null, false],
    ['a session the view does not hold', true, true, 'gone', false],
  ])('%s', (_, enabled, shared, sessionId, offered) => {
    expect(audioGrantOffered(viewWith(enabled, shared), { ...take, session_id: sessionId })).toBe(offered);
  });

  it.each<[string, string[], boolean]>([
    ['no grants', [], false],
    ['this take in its session', ['s:t'], true],
    ['this take in another session', ['other:t'], false],
    ['another take', ['s:u'], false],
  ])('checked: %s', (_, grants, checked) => {
    expect(audioGranted(viewWith(true, true, grants), take)).toBe(checked);
  });
});
