import { type CacheVault, messageCacheKey, readJson, writeJson } from './cacheVault';
import { type Conversation } from './conversation';
import { isCacheableConversation } from './conversationCache';
import { compareMessages, isPending, type Message, type MessageStatus } from './message';
import { parseMessage } from './records';

export const bucketSize = 500;
export const defaultCacheReadLimit = 5000;
/** Buckets kept per conversation; the oldest go first, so the cache stays bounded. */
export const maxBucketsPerConversation = 40;

const uncacheableKinds: ReadonlySet<string> = new Set(['view_once', 'skdm', 'callkey']);
const keptStatuses: ReadonlySet<string> = new Set<MessageStatus>(['sent', 'delivered', 'read']);

export const bucketOf = (seq: number): number => Math.floor(seq / bucketSize);

function isUnsent(message: Message): boolean {
  return isPending(message) || message.status === 'pending' || message.status === 'failed';
}

/** Only settled, lasting messages are kept; anything deleted, expiring or one-time stays off the disk. */
export function isCacheableMessage(message: Message): boolean {
  return !isUnsent(message) && !message.deleted_at && !message.expires_at && !uncacheableKinds.has(message.kind) && Number.isSafeInteger(message.seq) && message.seq >= 0;
}

function storedMessage(value: unknown): Message | null {
  const message = parseMessage(value);
  if (!message) return null;
  const status = (value as Record<string, unknown>)['status'];
  if (typeof status === 'string' && keptStatuses.has(status)) message.status = status as MessageStatus;
  return isCacheableMessage(message) ? message : null;
}

interface Range {
  low: number;
  high: number;
}
const inRange = (seq: number, range: Range) => seq >= range.low && seq <= range.high;
const bucketMeetsRange = (bucket: number, range: Range) => bucket * bucketSize <= range.high && bucket * bucketSize + bucketSize - 1 >= range.low;

/**
 * A conversation's cached messages, in buckets of 500 seqs so a save rewrites only the part of
 * history it covers. Writes of one conversation run one at a time: each reads what the last wrote.
 */
export class MessageCache {
  private readonly queues = new Map<string, Promise<void>>();

  constructor(private readonly vault: CacheVault) {}

  /** Saves messages of a cacheable conversation; with `trimToEnd`, everything from their lowest seq on is replaced. */
  cacheMessages(userId: string, conversation: Conversation, messages: readonly Message[], trimToEnd: boolean): Promise<void> {
    if (!isCacheableConversation(conversation)) return Promise.resolve();
    return this.serial(messageCacheKey(userId, conversation.id), (key) => this.writeRange(key, messages, trimToEnd));
  }

  /** Empties every bucket of a conversation, whatever kind of conversation it has become. */
  deleteConversation(userId: string, conversationId: string): Promise<void> {
    return this.serial(messageCacheKey(userId, conversationId), (key) => this.writeRange(key, [], true));
  }

  /** Takes these messages out of the conversation's buckets, wherever in its history they lie. */
  forget(userId: string, conversation: Conversation, messages: readonly Message[]): Promise<void> {
    if (!isCacheableConversation(conversation)) return Promise.resolve();
    return this.serial(messageCacheKey(userId, conversation.id), async (key) => {
      const index = new Set(await this.loadIndex(key));
      const ids = new Set(messages.map((m) => m.id));
      for (const bucket of new Set(messages.map((m) => bucketOf(m.seq)))) {
        if (!index.has(bucket)) continue;
        const content = (await this.readBucket(key, bucket)).filter((m) => !ids.has(m.id));
        await writeJson(this.vault, bucketKey(key, bucket), content);
        if (content.length === 0) index.delete(bucket);
      }
      await writeJson(this.vault, indexKey(key), [...index].sort((a, b) => a - b));
    });
  }

  /** The newest `limit` cached messages in seq order; none when nothing readable is cached. */
  async readNewest(userId: string, conversationId: string, limit = defaultCacheReadLimit): Promise<Message[]> {
    const key = messageCacheKey(userId, conversationId);
    await this.queues.get(key);
    const index = await this.loadIndex(key);
    const collected: Message[] = [];
    for (const bucket of [...index].reverse()) {
      if (collected.length >= limit) break;
      collected.push(...(await this.readBucket(key, bucket)));
    }
    return collected.sort(compareMessages).slice(-limit);
  }

  /** The smallest cached seq of a conversation (in its lowest bucket), or null. */
  async lowestSeq(userId: string, conversationId: string): Promise<number | null> {
    const key = messageCacheKey(userId, conversationId);
    await this.queues.get(key);
    const [lowest] = await this.loadIndex(key);
    if (lowest === undefined) return null;
    const [first] = await this.readBucket(key, lowest);
    return first?.seq ?? null;
  }

  private serial(key: string, work: (key: string) => Promise<void>): Promise<void> {
    const next = (this.queues.get(key) ?? Promise.resolve()).then(() => work(key)).catch(() => undefined);
    this.queues.set(key, next);
    void next.then(() => {
      if (this.queues.get(key) === next) this.queues.delete(key);
    });
    return next;
  }

  private async writeRange(key: string, messages: readonly Message[], trimToEnd: boolean, known?: number[]): Promise<void> {
    const sent = messages.filter((m) => !isUnsent(m));
    if (sent.length === 0 && !trimToEnd) return;
    const seqs = sent.map((m) => m.seq);
    const range: Range = { low: seqs.length > 0 ? Math.min(...seqs) : 0, high: trimToEnd ? Infinity : Math.max(...seqs) };
    const groups = new Map<number, Message[]>();
    for (const message of sent.filter(isCacheableMessage)) groups.set(bucketOf(message.seq), [...(groups.get(bucketOf(message.seq)) ?? []), message]);
    const index = new Set(known ?? (await this.loadIndex(key)));
    for (const bucket of index) if (bucketMeetsRange(bucket, range) && !groups.has(bucket)) groups.set(bucket, []);
    for (const [bucket, fresh] of groups) {
      const byId = new Map((await this.readBucket(key, bucket)).filter((m) => !inRange(m.seq, range)).map((m) => [m.id, m]));
      for (const message of fresh) byId.set(message.id, message);
      const content = [...byId.values()].sort(compareMessages);
      await writeJson(this.vault, bucketKey(key, bucket), content);
      if (content.length > 0) index.add(bucket);
      else index.delete(bucket);
    }
    const sorted = [...index].sort((a, b) => a - b);
    for (const evicted of sorted.splice(0, Math.max(0, sorted.length - maxBucketsPerConversation))) await writeJson(this.vault, bucketKey(key, evicted), []);
    await writeJson(this.vault, indexKey(key), sorted);
  }

  /** The sorted bucket numbers; an older single-record cache is moved into buckets on first sight. */
  private async loadIndex(key: string): Promise<number[]> {
    const value = await readJson(this.vault, indexKey(key));
    if (value !== undefined) return Array.isArray(value) ? bucketNumbers(value) : [];
    const legacy = await readJson(this.vault, key);
    if (!Array.isArray(legacy) || legacy.length === 0) return [];
    const messages = legacy.map(storedMessage).filter((m): m is Message => m !== null);
    await this.writeRange(key, messages, false, []);
    await writeJson(this.vault, key, []);
    const migrated = await readJson(this.vault, indexKey(key));
    return Array.isArray(migrated) ? bucketNumbers(migrated) : [];
  }

  private async readBucket(key: string, bucket: number): Promise<Message[]> {
    const value = await readJson(this.vault, bucketKey(key, bucket));
    if (!Array.isArray(value)) return [];
    return value
      .map(storedMessage)
      .filter((m): m is Message => m !== null && bucketOf(m.seq) === bucket)
      .sort(compareMessages);
  }
}

const indexKey = (key: string) => `${key}.idx`;
const bucketKey = (key: string, bucket: number) => `${key}.b${bucket}`;

function bucketNumbers(value: unknown[]): number[] {
  const numbers = value.filter((n): n is number => Number.isSafeInteger(n) && (n as number) >= 0);
  return [...new Set(numbers)].sort((a, b) => a - b);
}
