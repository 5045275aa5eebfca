import { describe, expect, it } from 'vitest';
import { autoDownloadPreference, downloadsNow } from './autoDownload';

describe('the auto-download preference', () => {
  it.each<[string, unknown, object]>([
    ['nothing stored', null, { image: 'always', audio: 'always', video: 'wifi', file: 'wifi' }],
    ['valid choices', { image: 'never', audio: 'wifi', video: 'always', file: 'never' }, { image: 'never', audio: 'wifi', video: 'always', file: 'never' }],
    ['invalid values', { image: 'sometimes', video: 3, file: null }, { image: 'always', audio: 'always', video: 'wifi', file: 'wifi' }],
    ['not an object', 'always', { image: 'always', audio: 'always', video: 'wifi', file: 'wifi' }],
  ])('reads %s', (_name, stored, expected) => {
    expect(autoDownloadPreference(stored)).toEqual(expected);
  });

  it.each<[string, 'always' | 'wifi' | 'never', object | undefined, boolean]>([
    ['always on cellular', 'always', { type: 'cellular' }, true],
    ['never on wifi', 'never', { type: 'wifi' }, false],
    ['wifi without connection facts', 'wifi', undefined, true],
    ['wifi on wifi', 'wifi', { type: 'wifi' }, true],
    ['wifi on cellular', 'wifi', { type: 'cellular' }, false],
    ['wifi in data-saving mode', 'wifi', { saveData: true }, false],
  ])('%s', (_name, choice, connection, expected) => {
    expect(downloadsNow(choice, connection)).toBe(expected);
  });
});
