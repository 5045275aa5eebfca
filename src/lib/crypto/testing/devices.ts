import type { FetchedBundle, PrekeyBundle } from '../bundle';
import { toBase64 } from '../bytes';
import { identityKey } from '../identity';
import { fullBundle } from '../prekeys';
import type { CryptoContext } from '../secretStore';
import { countingRandom, MemorySecretStore } from './memorySecretStore';

export interface TestDevice {
  id: string;
  store: MemorySecretStore;
  ctx: CryptoContext;
  bundle: PrekeyBundle;
  identity: string;
}

/** A device with published keys, backed by an in-memory vault and a seeded byte stream. */
export async function makeDevice(id: string, seed: number, bundleSize = 5): Promise<TestDevice> {
  const store = new MemorySecretStore();
  const ctx: CryptoContext = { store, random: countingRandom(seed) };
  const bundle = await fullBundle(ctx, bundleSize);
  return { id, store, ctx, bundle, identity: toBase64((await identityKey(ctx)).publicKey) };
}

/** The bundle as the service hands it out: one one-time prekey at most, optional PQ prekey. */
export function fetched(device: Pick<TestDevice, 'id' | 'bundle'>, options: { oneTime?: boolean; pq?: boolean; dr2?: boolean } = {}): FetchedBundle {
  const { one_time_prekeys, pq_prekey, caps, ...rest } = device.bundle;
  const out: FetchedBundle = { ...rest, device_id: device.id, caps: options.dr2 === false ? ['tsv2'] : caps };
  const first = one_time_prekeys[0];
  if (options.oneTime !== false && first) out.one_time_prekey = first;
  if (options.pq !== false) out.pq_prekey = pq_prekey;
  return out;
}
