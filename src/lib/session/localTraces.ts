import { cacheDeletePrefix, vaultRemove, vaultRemoveByPrefix } from '../vault';

/** Keys that hold a user's local traces on this device, removed at sign-out. */
export const liveLocationTrackingKey = (userId: string) => `tavu.liveLocationTracking.v1.${userId}`;
export const offlineCachePrefix = (userId: string) => `tavu.cache.v1.${userId}.`;
export const draftPrefix = (userId: string) => `tavu.draft.${userId}.`;

export async function clearLocalTraces(userId: string): Promise<void> {
  vaultRemove(liveLocationTrackingKey(userId));
  vaultRemoveByPrefix(draftPrefix(userId));
  await cacheDeletePrefix(offlineCachePrefix(userId));
}
