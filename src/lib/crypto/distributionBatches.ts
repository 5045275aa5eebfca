import type { SealKeyEntry } from './conversationKeys';

export const MAX_BATCH_DEVICES = 12;

export interface DistributionBatch {
  devices: string[];
  /** User ids of the batch, in list order: the message's audience. */
  users: string[];
}

/**
 * Cuts the devices that need a sender key into envelope-sized batches, keeping each user's
 * devices together. A user with more devices than one envelope holds is split over several
 * batches rather than failing every group send.
 */
export function distributionBatches(devices: string[], sealKeys: SealKeyEntry[]): DistributionBatch[] {
  const wanted = new Set(devices);
  const byUser = new Map<string, string[]>();
  for (const entry of sealKeys) {
    if (!wanted.has(entry.device_id)) continue;
    wanted.delete(entry.device_id);
    byUser.set(entry.user_id, [...(byUser.get(entry.user_id) ?? []), entry.device_id]);
  }
  const groups: { user: string; devices: string[] }[] = [];
  for (const [user, userDevices] of byUser) {
    for (let i = 0; i < userDevices.length; i += MAX_BATCH_DEVICES) {
      groups.push({ user, devices: userDevices.slice(i, i + MAX_BATCH_DEVICES) });
    }
  }
  const batches: DistributionBatch[] = [];
  let current: DistributionBatch | undefined;
  for (const group of groups) {
    if (!current || current.devices.length + group.devices.length > MAX_BATCH_DEVICES) {
      current = { devices: [], users: [] };
      batches.push(current);
    }
    current.devices.push(...group.devices);
    if (!current.users.includes(group.user)) current.users.push(group.user);
  }
  return batches;
}
