import { describe, expect, it } from 'vitest';
import vectors from '../../../tests/vectors/kt.json';
import { fromBase64, toBase64 } from '../crypto/bytes';
import { leafHash, leafInput, verifyConsistency, verifyInclusion } from './merkle';
import { consistencyProof, deviceEntry, FakeLog, mth, path } from './testing/fakeLog';
import { verifyHead } from './treeHead';

const b = (text: string): Uint8Array => {
  const bytes = fromBase64(text);
  if (!bytes) throw new Error(`not base64: ${text}`);
  return bytes;
};
const flipped = (bytes: Uint8Array): Uint8Array => {
  const copy = bytes.slice();
  copy[copy.length - 1] = (copy[copy.length - 1] ?? 0) ^ 0x01;
  return copy;
};
const extra = new Uint8Array(32).fill(7);

describe("the service's log vectors", () => {
  it.each(vectors.leaves)('leaf $index has the listed input and hash', (leaf) => {
    const input = leafInput(leaf.user_id, leaf.device_id, leaf.identity, leaf.signing);
    expect(toBase64(input)).toBe(leaf.leaf_input);
    expect(toBase64(leafHash(input))).toBe(leaf.leaf_hash);
  });

  it('roots computed by the recursive tree definition match the heads', () => {
    const leaves = vectors.leaves.map((l) => b(l.leaf_hash));
    for (const head of vectors.heads) expect(toBase64(mth(leaves.slice(0, head.size)))).toBe(head.root);
    expect(toBase64(mth([]))).toBe(vectors.empty_root);
  });

  it('every signed head verifies and every bad head fails', () => {
    const key = b(vectors.log_public_key);
    for (const head of vectors.heads) expect(verifyHead(key, head)).toBe(true);
    for (const head of vectors.bad_heads) expect(verifyHead(key, head)).toBe(false);
    expect(verifyHead(flipped(key), vectors.heads[0])).toBe(false);
  });

  describe('inclusion', () => {
    const cases = vectors.inclusion.map((v) => ({
      name: `leaf ${v.index} of ${v.size}`,
      leaf: b(v.leaf_hash),
      index: v.index,
      size: v.size,
      proof: v.proof.map(b),
      root: b(v.root),
    }));
    const otherRoot = b(vectors.heads[vectors.heads.length - 1]?.root ?? '');

    it.each(cases)('$name verifies', (c) => {
      expect(verifyInclusion(c.leaf, c.index, c.size, c.proof, c.root)).toBe(true);
    });

    it.each(cases)('$name fails under every mutation', (c) => {
      const mutations: [string, () => boolean][] = [
        ['index + 1', () => verifyInclusion(c.leaf, c.index + 1, c.size, c.proof, c.root)],
        ['index - 1', () => verifyInclusion(c.leaf, c.index - 1, c.size, c.proof, c.root)],
        ['size + 1', () => verifyInclusion(c.leaf, c.index, c.size + 1, c.proof, c.root)],
        ['size - 1', () => verifyInclusion(c.leaf, c.index, c.size - 1, c.proof, c.root)],
        ['a hash added', () => verifyInclusion(c.leaf, c.index, c.size, [...c.proof, extra], c.root)],
        ['a flipped leaf', () => verifyInclusion(flipped(c.leaf), c.index, c.size, c.proof, c.root)],
        ['another root', () => verifyInclusion(c.leaf, c.index, c.size, c.proof, c.size === 10 ? flipped(otherRoot) : otherRoot)],
      ];
      if (c.proof.length > 0) {
        mutations.push(['a hash removed', () => verifyInclusion(c.leaf, c.index, c.size, c.proof.slice(0, -1), c.root)]);
        c.proof.forEach((_, i) =>
          mutations.push([`a flipped bit in hash ${i}`, () => verifyInclusion(c.leaf, c.index, c.size, c.proof.map((h, j) => (j === i ? flipped(h) : h)), c.root)]),
        );
      }
      // A proof alone cannot tell two sizes apart when the leaf's path has the same shape in both
      // trees; there the signed head's size is what binds it (see checkBinding).
      const sameShape = (index: number, size: number) => index >= 0 && index < size && inclusionShape(index, size) === inclusionShape(c.index, c.size);
      const expected = [
        ['index + 1', sameShape(c.index + 1, c.size)],
        ['index - 1', sameShape(c.index - 1, c.size)],
        ['size + 1', sameShape(c.index, c.size + 1)],
        ['size - 1', sameShape(c.index, c.size - 1)],
      ].filter(([, same]) => same).map(([name]) => name);
      expect(mutations.filter(([, run]) => run()).map(([name]) => name)).toEqual(expected);
    });
  });

  describe('consistency', () => {
    const cases = vectors.consistency.map((v) => ({
      name: `${v.old_size} → ${v.new_size}`,
      size1: v.old_size,
      size2: v.new_size,
      root1: b(v.old_root),
      root2: b(v.new_root),
      proof: v.proof.map(b),
    }));

    it.each(cases)('$name verifies', (c) => {
      expect(verifyConsistency(c.size1, c.size2, c.root1, c.root2, c.proof)).toBe(true);
    });

    it.each(cases.filter((c) => c.size1 !== c.size2))('$name fails under every mutation', (c) => {
      const mutations: [string, () => boolean][] = [
        ['swapped roots', () => verifyConsistency(c.size1, c.size2, c.root2, c.root1, c.proof)],
        ['a hash added', () => verifyConsistency(c.size1, c.size2, c.root1, c.root2, [...c.proof, extra])],
        ['a hash removed', () => verifyConsistency(c.size1, c.size2, c.root1, c.root2, c.proof.slice(0, -1))],
        ['old size + 1', () => verifyConsistency(c.size1 + 1, c.size2, c.root1, c.root2, c.proof)],
        ['old size - 1', () => verifyConsistency(c.size1 - 1, c.size2, c.root1, c.root2, c.proof)],
        ['new size + 1', () => verifyConsistency(c.size1, c.size2 + 1, c.root1, c.root2, c.proof)],
        ['new size - 1', () => verifyConsistency(c.size1, c.size2 - 1, c.root1, c.root2, c.proof)],
        ['a forked new root', () => verifyConsistency(c.size1, c.size2, c.root1, flipped(c.root2), c.proof)],
        ['a forked old root', () => verifyConsistency(c.size1, c.size2, flipped(c.root1), c.root2, c.proof)],
      ];
      c.proof.forEach((_, i) =>
        mutations.push([`a flipped bit in hash ${i}`, () => verifyConsistency(c.size1, c.size2, c.root1, c.root2, c.proof.map((h, j) => (j === i ? flipped(h) : h)))]),
      );
      const sameShape = (m: number, n: number) => m >= 1 && m < n && consistencyShape(m, n, true) === consistencyShape(c.size1, c.size2, true);
      const expected = [
        ['old size + 1', sameShape(c.size1 + 1, c.size2)],
        ['old size - 1', sameShape(c.size1 - 1, c.size2)],
        ['new size + 1', sameShape(c.size1, c.size2 + 1)],
        ['new size - 1', sameShape(c.size1, c.size2 - 1)],
      ].filter(([, same]) => same).map(([name]) => name);
      expect(mutations.filter(([, run]) => run()).map(([name]) => name)).toEqual(expected);
    });

    it.each([
      ['from 0', 0, 4],
      ['from a size larger than the target', 5, 4],
    ])('fails %s', (_case, size1, size2) => {
      const log = new FakeLog();
      for (let i = 0; i < 8; i++) log.append(deviceEntry(i));
      const leaves = log.leaves();
      expect(verifyConsistency(size1, size2, mth(leaves.slice(0, size1)), mth(leaves.slice(0, size2)), [mth(leaves)])).toBe(false);
    });
  });

  it.each([1, 2, 3, 7, 8, 13])('inclusion of the first and last leaf and consistency into a tree of %i leaves', (size) => {
    const log = new FakeLog();
    for (let i = 0; i < size; i++) log.append(deviceEntry(i));
    const leaves = log.leaves();
    const root = mth(leaves);
    for (const index of [0, size - 1]) {
      expect(verifyInclusion(leaves[index] ?? extra, index, size, path(index, leaves), root)).toBe(true);
      expect(verifyInclusion(leaves[index] ?? extra, index, size, [...path(index, leaves), extra], root)).toBe(false);
    }
    for (let m = 1; m <= size; m++) {
      expect(verifyConsistency(m, size, mth(leaves.slice(0, m)), root, consistencyProof(m, leaves))).toBe(true);
    }
  });
});

function split(n: number): number {
  let k = 1;
  while (k * 2 < n) k *= 2;
  return k;
}

/** The left/right turns from the root to leaf `m` of a tree of `n` leaves (RFC 9162 PATH). */
function inclusionShape(m: number, n: number): string {
  if (n <= 1) return '';
  const k = split(n);
  return m < k ? 'L' + inclusionShape(m, k) : 'R' + inclusionShape(m - k, n - k);
}

/** The turns of RFC 9162 SUBPROOF, with whether the old root itself is part of the proof. */
function consistencyShape(m: number, n: number, complete: boolean): string {
  if (m === n) return complete ? '=' : '*';
  const k = split(n);
  return m <= k ? 'L' + consistencyShape(m, k, complete) : 'R' + consistencyShape(m - k, n - k, false);
}
