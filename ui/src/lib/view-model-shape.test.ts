import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { PreviewSnapshot } from './commands';
import { aSession, aTake, aView } from './testing/views';
import { classifyUpdateShape, shapeProblems, studioShape, type JsonKind, type Shape } from './view-model-shape';

describe('shapeProblems', () => {
  it('finds nothing in whole records', () => {
    const view = aView({ recordings: [aTake({ id: 'a', tags: null })], sessions: [aSession({ id: 's' })] });
    expect(shapeProblems(view, studioShape)).toEqual([]);
  });

  it.each([
    ['a missing member', { ...PreviewSnapshot, language: undefined }, '$.language: missing'],
    ['a member of another kind', { ...PreviewSnapshot, daily_goal: '5' }, '$.daily_goal: string, expected number'],
    ['a member the model lacks', { ...PreviewSnapshot, extra: 1 }, '$.extra: not in the view model'],
    [
      'a bad element of a list',
      { ...PreviewSnapshot, recordings: [{ ...aTake({ id: 'a' }), tags: [1] }] },
      '$.recordings[0].tags[0]: number, expected string',
    ],
    ['a bad colour', { ...PreviewSnapshot, categories: { Work: 3 } }, '$.categories.Work: number, expected string'],
    [
      'a nested record',
      { ...PreviewSnapshot, snapshot: { ...PreviewSnapshot.snapshot, clip: { id: 'c', duration_ms: 1 } } },
      '$.snapshot.clip.waveform: missing',
    ],
  ])('reports %s', (_, value, problem) => {
    const plain = JSON.parse(JSON.stringify(value));
    expect(shapeProblems(plain, studioShape)).toEqual([problem]);
  });
});

interface SchemaProperty {
  type: string | string[];
}

interface Tool {
  name: string;
  inputSchema: { properties: Record<string, { items?: { properties?: Record<string, SchemaProperty> } }> };
}

const catalogue: Tool[] = JSON.parse(
  readFileSync(new URL('../../../app/src/transport/tools.json', import.meta.url), 'utf8'),
);

function schemaKinds(property: SchemaProperty): JsonKind[] {
  const types = Array.isArray(property.type) ? property.type : [property.type];
  return types.map((type) => (type === 'integer' ? 'number' : type)).filter((type): type is JsonKind => type !== 'undefined');
}

function kindsOf(shape: Shape): Record<string, readonly JsonKind[]> {
  return Object.fromEntries(Object.entries(shape).map(([name, member]) => [name, [...member.kinds].sort()]));
}

describe('the requests of the pages against the tool catalogue', () => {
  it('sends the members of "classify_recordings" updates with their kinds', () => {
    const tool = catalogue.find((entry) => entry.name === 'classify_recordings');
    const properties = tool?.inputSchema.properties.updates.items?.properties ?? {};
    const fromCatalogue = Object.fromEntries(
      Object.entries(properties).map(([name, property]) => [name, schemaKinds(property).sort()]),
    );
    expect(kindsOf(classifyUpdateShape)).toEqual(fromCatalogue);
  });
});
