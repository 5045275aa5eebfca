import { afterEach, describe, expect, it, vi } from 'vitest';
import { toBase64 } from '../bytes';
import { identityKey } from '../identity';
import type { CryptoContext } from '../secretStore';
import { countingRandom, MemorySecretStore } from '../testing/memorySecretStore';
import { startKeyDuties, topUpEveryMs } from './keyDuties';
import { keyNotices } from './notices';

afterEach(() => vi.useRealTimers());

type Bundle = { one_time_prekeys: { key_id: number }[] };

function duties(answers: { put?: unknown[]; status?: unknown; mine?: (identity: string) => unknown } = {}) {
  const ctx: CryptoContext = { store: new MemorySecretStore(), random: countingRandom(3) };
  const puts = [...(answers.put ?? [])];
  const api = {
    putKeys: vi.fn(async () => ({})),
    putKeyBundle: vi.fn(async (_bundle: Record<string, unknown>) => puts.shift() ?? { one_time_remaining: 100 }),
    keysStatus: vi.fn(async () => answers.status ?? { one_time_remaining: 100 }),
    ktMine: vi.fn(async () => answers.mine?.(toBase64((await identityKey(ctx)).publicKey)) ?? { entries: [] }),
  };
  const notify = vi.fn();
  let own: () => void = () => undefined;
  const owned = new Promise<void>((resolve) => (own = resolve));
  const stop = startKeyDuties({ ctx, api, deviceId: 'd1', owned, notify });
  const sentCounts = () => api.putKeyBundle.mock.calls.map(([b]) => (b as unknown as Bundle).one_time_prekeys.length);
  return { api, notify, own, stop, sentCounts };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('key duties of the main screen', () => {
  it.each([
    ['plenty left', { one_time_remaining: 100 }, [100]],
    ['fewer than 20 left', { one_time_remaining: 19 }, [100, 60]],
    ['the count as text', { one_time_remaining: '5' }, [100]],
  ])('publishes the bundle once this tab owns the keys, topping up with %s', async (_case, answer, sent) => {
    vi.useFakeTimers();
    const { api, own, sentCounts } = duties({ put: [answer] });
    await settle();
    expect(api.putKeyBundle).not.toHaveBeenCalled();
    own();
    await settle();
    expect(sentCounts()).toEqual(sent);
  });

  it.each([
    ['another key as the latest entry for this device', () => ({ entries: [{ device_id: 'd1', identity: 'someone else' }] }), true],
    ['its own key', (mine: string) => ({ entries: [{ device_id: 'd1', identity: 'old' }, { device_id: 'd1', identity: mine }] }), false],
    ['another key only for another device', () => ({ entries: [{ device_id: 'd2', identity: 'other' }] }), false],
    ['no answer', () => Promise.reject(new Error('offline')), false],
  ])('warns only when the log lists %s', async (_case, mine, warned) => {
    vi.useFakeTimers();
    const { notify, own } = duties({ mine });
    own();
    await settle();
    if (warned) expect(notify).toHaveBeenCalledWith(keyNotices.foreignKey.text, 15);
    else expect(notify).not.toHaveBeenCalled();
  });

  it('tops up every 30 minutes while mounted and stops when unmounted', async () => {
    vi.useFakeTimers();
    const { api, own, stop, sentCounts } = duties({ status: { one_time_remaining: 3 } });
    own();
    await settle();
    await vi.advanceTimersByTimeAsync(topUpEveryMs - 1);
    expect(api.keysStatus).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(api.keysStatus).toHaveBeenCalledTimes(1);
    expect(sentCounts()).toEqual([100, 60]);

    stop();
    await vi.advanceTimersByTimeAsync(2 * topUpEveryMs);
    expect(api.keysStatus).toHaveBeenCalledTimes(1);
  });

  it('does nothing when unmounted before this tab became the owner', async () => {
    vi.useFakeTimers();
    const { api, own, stop } = duties();
    stop();
    own();
    await vi.advanceTimersByTimeAsync(topUpEveryMs);
    expect(api.putKeyBundle).not.toHaveBeenCalled();
    expect(api.keysStatus).not.toHaveBeenCalled();
  });
});
