import { offlineCachePrefix } from '../session/localTraces';

/** The vault's encrypted cache records; reads of anything missing or unreadable give null. */
export interface CacheVault {
  put(key: string, text: string): Promise<boolean>;
  get(key: string): Promise<string | null>;
  deletePrefix(prefix: string): Promise<void>;
}

export const conversationCacheKey = (userId: string) => `${offlineCachePrefix(userId)}chats`;
export const messageCacheKey = (userId: string, conversationId: string) => `${offlineCachePrefix(userId)}msgs.${conversationId}`;

/** Parsed JSON of a cache record, or undefined when it is missing, unreadable or the read failed. */
export async function readJson(vault: CacheVault, key: string): Promise<unknown> {
  let text: string | null;
  try {
    text = await vault.get(key);
  } catch {
    return undefined;
  }
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** Writes a record; a failed write is dropped, as the cache is only a copy. */
export async function writeJson(vault: CacheVault, key: string, value: unknown): Promise<void> {
  try {
    await vault.put(key, JSON.stringify(value));
  } catch {
    // the service still has it
  }
}
