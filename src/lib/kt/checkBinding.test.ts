import { describe, expect, it } from 'vitest';
import { toBase64 } from '../crypto/bytes';
import { ed25519KeyPair } from '../crypto/primitives';
import { countingRandom } from '../crypto/testing/memorySecretStore';
import { allowsSessionSetUp, type BindingResult, checkBinding, type DeviceKeys, ownKeyMismatch, pinKey } from './checkBinding';
import type { KtApi } from './ktApi';
import { deviceEntry, FakeLog, MemoryPins } from './testing/fakeLog';
import { parseWitnessConfig } from './witnesses';

const OBSERVER = 'me';

function logOf(size: number): FakeLog {
  const log = new FakeLog();
  for (let i = 0; i < size; i++) log.append(deviceEntry(i));
  return log;
}

function keysOf(n: number): DeviceKeys {
  const e = deviceEntry(n);
  return { userId: e.user_id, deviceId: e.device_id, identity: e.identity, signing: e.signing };
}

async function pinAt(log: FakeLog, pins: MemoryPins): Promise<void> {
  expect(await checkBinding({ observer: OBSERVER, api: log.api(), pins }, keysOf(0))).toEqual({ ok: true });
}

interface Row {
  name: string;
  expected: BindingResult;
  /** A log whose head is pinned before the row runs. */
  pin?: () => FakeLog;
  run: (pins: MemoryPins) => Promise<BindingResult>;
}

const witness = ed25519KeyPair(countingRandom(77));
const witnessConfig = parseWitnessConfig(`1:${toBase64(witness.publicKey)}`);

const rows: Row[] = [
  {
    name: 'a network failure',
    expected: { ok: false, reason: 'unavailable' },
    run: (pins) => {
      const api: KtApi = { ...logOf(3).api(), ktProof: () => Promise.reject(new Error('offline')) };
      return checkBinding({ observer: OBSERVER, api, pins }, keysOf(1));
    },
  },
  {
    name: 'a head answer without a public key',
    expected: { ok: false, reason: 'malformed proof' },
    run: (pins) => {
      const api: KtApi = { ...logOf(3).api(), ktHead: () => Promise.resolve({ head: {} }) };
      return checkBinding({ observer: OBSERVER, api, pins }, keysOf(1));
    },
  },
  {
    name: 'a proof hash that is not 32 bytes',
    expected: { ok: false, reason: 'malformed proof' },
    run: (pins) => {
      const log = logOf(3);
      const api: KtApi = { ...log.api(), ktProof: (u, d) => Promise.resolve({ ...log.proofAnswer(u, d), proof: ['AAAA'] }) };
      return checkBinding({ observer: OBSERVER, api, pins }, keysOf(1));
    },
  },
  {
    name: 'another log key after a pin',
    expected: { ok: false, reason: 'log key changed' },
    pin: () => logOf(3),
    run: async (pins) => {
      const other = logOf(3);
      Object.assign(other, { key: ed25519KeyPair(countingRandom(5)) });
      return checkBinding({ observer: OBSERVER, api: other.api(), pins }, keysOf(1));
    },
  },
  {
    name: 'a head signed by another key',
    expected: { ok: false, reason: 'bad head signature' },
    run: (pins) => {
      const log = logOf(3);
      const forger = ed25519KeyPair(countingRandom(6));
      const api: KtApi = {
        ...log.api(),
        ktProof: (u, d) => Promise.resolve({ ...log.proofAnswer(u, d), head: log.head(3, forger.privateKey) }),
      };
      return checkBinding({ observer: OBSERVER, api, pins }, keysOf(1));
    },
  },
  {
    name: 'a head whose size was changed',
    expected: { ok: false, reason: 'bad head signature' },
    run: (pins) => {
      const log = logOf(3);
      const api: KtApi = {
        ...log.api(),
        ktProof: (u, d) => {
          const answer = log.proofAnswer(u, d);
          return Promise.resolve({ ...answer, head: { ...answer.head, size: 4 } });
        },
      };
      return checkBinding({ observer: OBSERVER, api, pins }, keysOf(1));
    },
  },
  {
    name: 'another identity key in the log',
    expected: { ok: false, reason: 'the log lists a different key for this device' },
    run: (pins) => checkBinding({ observer: OBSERVER, api: logOf(3).api(), pins }, { ...keysOf(1), identity: keysOf(2).identity }),
  },
  {
    name: 'another signing key in the log',
    expected: { ok: false, reason: 'the log lists a different key for this device' },
    run: (pins) => checkBinding({ observer: OBSERVER, api: logOf(3).api(), pins }, { ...keysOf(1), signing: deviceEntry(2).signing }),
  },
  {
    name: 'an entry index off by one',
    expected: { ok: false, reason: 'inclusion proof failed' },
    run: (pins) => {
      const log = logOf(3);
      const api: KtApi = {
        ...log.api(),
        ktProof: (u, d) => {
          const answer = log.proofAnswer(u, d);
          return Promise.resolve({ ...answer, entry: { ...answer.entry, index: answer.entry.index + 1 } });
        },
      };
      return checkBinding({ observer: OBSERVER, api, pins }, keysOf(1));
    },
  },
  {
    name: 'a head of the pinned size with another root',
    expected: { ok: false, reason: 'log changed without growing' },
    pin: () => logOf(3),
    run: async (pins) => {
      const fork = logOf(2);
      fork.append(deviceEntry(9));
      fork.append(deviceEntry(0));
      return checkBinding({ observer: OBSERVER, api: withoutLastLeaf(fork), pins }, keysOf(1));
    },
  },
  {
    name: 'a log whose old entries were rewritten',
    expected: { ok: false, reason: 'the log was rewritten' },
    pin: () => logOf(3),
    run: async (pins) => {
      const rewritten = logOf(2);
      for (const n of [9, 3, 4]) rewritten.append(deviceEntry(n));
      return checkBinding({ observer: OBSERVER, api: rewritten.api(), pins }, keysOf(1));
    },
  },
  {
    name: 'a consistency proof that ends at a forked head',
    expected: { ok: false, reason: 'the log was rewritten' },
    pin: () => logOf(3),
    run: async (pins) => {
      const shown = logOf(6);
      const fork = logOf(5);
      fork.append(deviceEntry(8));
      const api: KtApi = { ...shown.api(), ktConsistency: (from) => Promise.resolve(fork.consistencyAnswer(from)) };
      return checkBinding({ observer: OBSERVER, api, pins }, keysOf(1));
    },
  },
  {
    name: 'a smaller head than the pinned one',
    expected: { ok: false, reason: 'the log shrank' },
    pin: () => logOf(5),
    run: async (pins) => {
      return checkBinding({ observer: OBSERVER, api: logOf(3).api(), pins }, keysOf(1));
    },
  },
  {
    name: 'a witness that cosigned a different log',
    expected: { ok: false, reason: 'a witness saw a different log' },
    run: (pins) => {
      const log = logOf(4);
      const other = logOf(2);
      other.append(deviceEntry(9));
      Object.assign(other, { key: log.key });
      return checkBinding(
        { observer: OBSERVER, api: log.api([other.cosign(witness)]), pins, witnesses: witnessConfig },
        keysOf(1),
      );
    },
  },
  {
    name: 'a consistency fetch that fails',
    expected: { ok: false, reason: 'unavailable' },
    pin: () => logOf(3),
    run: async (pins) => {
      const api: KtApi = { ...logOf(5).api(), ktConsistency: () => Promise.reject(new Error('offline')) };
      return checkBinding({ observer: OBSERVER, api, pins }, keysOf(1));
    },
  },
];

/** The fork's api, answering as a 3-leaf log (its head equals the pinned size). */
function withoutLastLeaf(fork: FakeLog): KtApi {
  fork.entries.pop();
  return fork.api();
}

describe('checkBinding', () => {
  it.each(rows)('$name → $expected.reason', async (row) => {
    const pins = new MemoryPins();
    await pinsUntouchedOnFailure(pins, row);
  });

  it('pins the first head and advances it as the log grows', async () => {
    const pins = new MemoryPins();
    const log = logOf(3);
    expect(await checkBinding({ observer: OBSERVER, api: log.api(), pins }, keysOf(2))).toEqual({ ok: true });
    expect(JSON.parse(pins.getItem(pinKey(OBSERVER)) ?? '{}')).toMatchObject({ pub: log.publicKey, size: 3 });
    for (let n = 3; n < 7; n++) log.append(deviceEntry(n));
    const { signing: _ignored, ...withoutSigning } = keysOf(5);
    expect(await checkBinding({ observer: OBSERVER, api: log.api(), pins }, withoutSigning)).toEqual({ ok: true });
    expect(JSON.parse(pins.getItem(pinKey(OBSERVER)) ?? '{}')).toMatchObject({ size: 7, root: log.head().root });
  });

  it('counts distinct valid witnesses and skips unknown or invalid ones', async () => {
    const log = logOf(4);
    const stranger = ed25519KeyPair(countingRandom(78));
    const forged = { ...log.cosign(witness, 2), size: 3 };
    const cosigs = [log.cosign(witness, 2), log.cosign(witness, 4), log.cosign(stranger), forged, { ...log.cosign(witness), size: 0 }];
    const result = await checkBinding({ observer: OBSERVER, api: log.api(cosigs), pins: new MemoryPins(), witnesses: witnessConfig }, keysOf(1));
    expect(result).toEqual({ ok: true, witnessed: 1 });
  });

  it.each([
    [{ ok: true } as BindingResult, true],
    [{ ok: false, reason: 'unavailable' } as BindingResult, true],
    [{ ok: false, reason: 'log key changed' } as BindingResult, false],
  ])('%j lets session set-up proceed: %s', (result, allowed) => {
    expect(allowsSessionSetUp(result)).toBe(allowed);
  });
});

async function pinsUntouchedOnFailure(pins: MemoryPins, row: Row): Promise<void> {
  if (row.pin) await pinAt(row.pin(), pins);
  const pinnedBefore = pins.getItem(pinKey(OBSERVER));
  expect(await row.run(pins)).toEqual(row.expected);
  // A failed check never moves the pin.
  expect(pins.getItem(pinKey(OBSERVER))).toBe(pinnedBefore);
}

describe('witness configuration', () => {
  const k1 = toBase64(new Uint8Array(32).fill(1));
  const k2 = toBase64(new Uint8Array(32).fill(2));
  it.each([
    [`2:${k1},${k2}`, { keys: [k1, k2], threshold: 2 }],
    [`0:${k1}`, { keys: [k1], threshold: 1 }],
    [`5:${k1},${k2}`, { keys: [k1, k2], threshold: 2 }],
    [`${k1}`, null],
    ['2:', null],
    ['x:abc', null],
    [undefined, null],
  ])('%j → %j', (text, expected) => {
    expect(parseWitnessConfig(text)).toEqual(expected);
  });
});

describe('self check', () => {
  it.each([
    ['the last own entry has another key', { entries: [{ device_id: 'd1', identity: 'mine' }, { device_id: 'd1', identity: 'theirs' }] }, true],
    ['the last own entry is ours', { entries: [{ device_id: 'd1', identity: 'theirs' }, { device_id: 'd1', identity: 'mine' }] }, false],
    ['only other devices', { entries: [{ device_id: 'd2', identity: 'theirs' }] }, false],
    ['a malformed answer', { entries: 'x' }, false],
  ])('%s → %s', (_case, answer, mismatch) => {
    expect(ownKeyMismatch(answer, 'd1', 'mine')).toBe(mismatch);
  });
});
