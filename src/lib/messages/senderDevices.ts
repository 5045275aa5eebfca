import { bundleCaps, deviceBundlesOf, type FetchedBundle } from '../crypto/bundle';
import type { SealKeyEntry } from '../crypto/conversationKeys';
import { allowsSessionSetUp, type BindingResult, type DeviceKeys } from '../kt/checkBinding';
import type { SenderDeviceFinder } from './readable';

export interface SenderDeviceDeps {
  /** The user's device list (GET /v1/keys/{user}/devices). */
  deviceKeys(userId: string): Promise<unknown>;
  /** The key-transparency check that session set-up uses for the same device. */
  checkDevice(device: DeviceKeys): Promise<BindingResult>;
  now(): number;
  /** The log contradicts the device's keys: the user is told. */
  contradicted(): void;
  /** A device was found and checked: it joins its user's key lists. */
  found?(entry: SealKeyEntry): void;
}

/** How long a user's fetched device list answers for devices it does not name. */
export const deviceListFreshMs = 10_000;

interface FetchedList {
  at: number;
  devices: FetchedBundle[];
}

function entryOf(userId: string, bundle: FetchedBundle): SealKeyEntry {
  const entry: SealKeyEntry = { user_id: userId, device_id: bundle.device_id!, identity_pubkey: bundle.identity_pubkey, live: true, v2: bundleCaps(bundle).includes('tsv2') };
  if (typeof bundle.platform === 'string') entry.platform = bundle.platform;
  if (typeof bundle.created_at === 'string') entry.created_at = bundle.created_at;
  return entry;
}

/**
 * Finds a device that sent a message before the conversation's key list named it (a device linked
 * since the list was read): the user's device list is fetched again and the device's keys are
 * checked against the key-transparency log. At most one fetch per user runs at a time, and a list
 * fetched less than 10 s ago answers instead of a new fetch, so messages naming unknown devices
 * cannot make the client flood the service.
 */
export class SenderDevices implements SenderDeviceFinder {
  private readonly lists = new Map<string, FetchedList>();
  private readonly fetches = new Map<string, Promise<FetchedList>>();
  private readonly checks = new Map<string, Promise<boolean>>();

  constructor(private readonly deps: SenderDeviceDeps) {}

  /** The device's key-list entry when the service lists it and the log agrees; otherwise null. */
  async find(userId: string, deviceId: string): Promise<SealKeyEntry | null> {
    const list = await this.listFor(userId, deviceId);
    const bundle = list.devices.find((b) => b.device_id === deviceId);
    if (!bundle || !(await this.checked(userId, bundle))) return null;
    const entry = entryOf(userId, bundle);
    this.deps.found?.(entry);
    return entry;
  }

  private listFor(userId: string, deviceId: string): Promise<FetchedList> {
    const running = this.fetches.get(userId);
    if (running) return running;
    const known = this.lists.get(userId);
    const fresh = known !== undefined && this.deps.now() - known.at < deviceListFreshMs;
    if (known && (fresh || known.devices.some((b) => b.device_id === deviceId))) return Promise.resolve(known);
    const at = this.deps.now();
    const fetch = this.deps
      .deviceKeys(userId)
      .then((answer) => deviceBundlesOf(answer))
      .catch(() => known?.devices ?? [])
      .then((devices) => {
        const list = { at, devices };
        this.lists.set(userId, list);
        return list;
      })
      .finally(() => this.fetches.delete(userId));
    this.fetches.set(userId, fetch);
    return fetch;
  }

  /** One check per device and key; a log that cannot be reached does not block, as for session set-up. */
  private checked(userId: string, bundle: FetchedBundle): Promise<boolean> {
    const key = `${bundle.device_id}\n${bundle.identity_pubkey}`;
    let check = this.checks.get(key);
    if (!check) {
      const device: DeviceKeys = { userId, deviceId: bundle.device_id!, identity: bundle.identity_pubkey, ...(bundle.signing_pubkey ? { signing: bundle.signing_pubkey } : {}) };
      check = this.deps.checkDevice(device).then(
        (result) => {
          const allowed = allowsSessionSetUp(result);
          if (!allowed) this.deps.contradicted();
          return allowed;
        },
        () => {
          // No answer either way: the next message asks again.
          this.checks.delete(key);
          return false;
        },
      );
      this.checks.set(key, check);
    }
    return check;
  }
}
