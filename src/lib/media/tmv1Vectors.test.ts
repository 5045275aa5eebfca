import { describe, expect, it } from 'vitest';
import vectors from '../../../tests/vectors/tmv1.json';
import { tmv1Vectors } from './tmv1VectorSet';

describe('tmv1 vectors', () => {
  it('this implementation reproduces tests/vectors/tmv1.json', () => {
    expect(tmv1Vectors()).toEqual(vectors);
  });
});
