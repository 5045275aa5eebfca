import { deviceBundlesOf, type FetchedBundle } from '../crypto/bundle';
import { isEndToEnd, type SealKeyEntry } from '../crypto/conversationKeys';
import { distributionBatches } from '../crypto/distributionBatches';
import { sealForDevices } from '../crypto/envelope';
import { sealFor } from '../crypto/seal';
import type { CryptoContext } from '../crypto/secretStore';
import { groupEncrypt, prepareSenderKey } from '../crypto/senderKeys';
import { hasSession, ratchetEncrypt, startSession } from '../crypto/session';
import { deviceSessionId } from '../crypto/storageKeys';
import type { BindingResult, DeviceKeys } from '../kt/checkBinding';
import { allowsSessionSetUp } from '../kt/checkBinding';
import type { SessionApi } from '../session/apiFor';
import type { Conversation } from './conversation';
import { conversationOf } from './records';
import { SendError } from './sendError';
import { messagingTexts } from './texts';

export interface Encrypted {
  body: string;
  ciphertext?: string;
  ratchet_header?: string;
}

/** One "skdm" send: its fields and the devices that hold the key once the service has it. */
export interface Distribution {
  conversationId: string;
  ciphertext: string;
  audience: string;
  devices: string[];
}

export interface EncryptionDeps {
  crypto: CryptoContext;
  api: Pick<SessionApi, 'conversation' | 'deviceKeys' | 'keyBundle'>;
  /** The key-transparency check of another device's keys. */
  checkDevice(device: DeviceKeys): Promise<BindingResult>;
  userId: string;
  deviceId: string;
  ownIdentityKey(): Promise<string>;
  now(): number;
  /** A re-read conversation, for the store to keep. */
  refreshed(conversation: Conversation): void;
  notice(text: string, seconds: number): void;
  /** Sends one key distribution ahead of the group message. */
  distribute(distribution: Distribution): Promise<void>;
}

const groupRereadMs = 2_000;
const otherRereadMs = 30_000;
export const transparencyNoticeSeconds = 8;

/** Chooses, per conversation kind, how a body is protected, and keeps the audience's sessions ready. */
export class ConversationEncryptor {
  private readonly rereadAt = new Map<string, number>();
  private readonly legacyFetches = new Map<string, Promise<void>>();

  constructor(private readonly deps: EncryptionDeps) {}

  async encryptForConversation(text: string, conversation: Conversation): Promise<Encrypted> {
    if (!isEndToEnd(conversation)) return { body: text };
    const current = await this.reread(conversation);
    const devices = await this.deviceList(current);
    if (current.type === 'group') return this.groupSend(text, current, devices);
    if (devices) return { body: '', ciphertext: await sealForDevices(this.deps.crypto, text, this.deps.deviceId, await this.deps.ownIdentityKey(), devices) };
    return this.legacySend(text, current);
  }

  private async reread(conversation: Conversation): Promise<Conversation> {
    const last = this.rereadAt.get(conversation.id);
    const age = conversation.type === 'group' ? groupRereadMs : otherRereadMs;
    if (last !== undefined && this.deps.now() - last < age) return conversation;
    try {
      const fresh = conversationOf(await this.deps.api.conversation({ conv: conversation.id }));
      if (!fresh) return conversation;
      this.rereadAt.set(conversation.id, this.deps.now());
      const merged = { ...conversation, seal_keys: fresh.seal_keys ?? [], members: fresh.members ?? [] };
      this.deps.refreshed(merged);
      return merged;
    } catch {
      return conversation;
    }
  }

  private recipients(conversation: Conversation): string[] {
    if (conversation.type === 'group') return (conversation.members ?? []).map((m) => m.id).filter((id) => id !== this.deps.userId);
    return conversation.peer ? [conversation.peer.id] : [];
  }

  /** Every v2 device with a session, when every recipient device has one; otherwise none. */
  private async deviceList(conversation: Conversation): Promise<string[] | null> {
    const recipients = this.recipients(conversation);
    const entries = (conversation.seal_keys ?? []).filter((e) => e.device_id !== e.user_id && e.device_id !== this.deps.deviceId && e.live);
    const recipientEntries = entries.filter((e) => recipients.includes(e.user_id));
    if (recipients.length === 0 || recipients.some((user) => !recipientEntries.some((e) => e.user_id === user))) return null;
    if (recipientEntries.some((e) => !e.v2)) return null;
    const v2 = entries.filter((e) => e.v2);
    await this.establishSessions(v2);
    const withSession = new Set<string>();
    for (const entry of v2) if (await hasSession(this.deps.crypto, deviceSessionId(entry.device_id))) withSession.add(entry.device_id);
    if (recipientEntries.some((e) => !withSession.has(e.device_id))) return null;
    return [...withSession];
  }

  private async establishSessions(entries: SealKeyEntry[]): Promise<void> {
    const missing: SealKeyEntry[] = [];
    for (const entry of entries) if (!(await hasSession(this.deps.crypto, deviceSessionId(entry.device_id)))) missing.push(entry);
    for (const user of new Set(missing.map((e) => e.user_id))) {
      let bundles: FetchedBundle[];
      try {
        bundles = deviceBundlesOf(await this.deps.api.deviceKeys({ user }));
      } catch {
        continue;
      }
      for (const entry of missing.filter((e) => e.user_id === user)) {
        const bundle = bundles.find((b) => b.device_id === entry.device_id);
        if (bundle) await this.startChecked(user, bundle);
      }
    }
  }

  private async startChecked(userId: string, bundle: FetchedBundle): Promise<void> {
    const deviceId = bundle.device_id!;
    const binding = await this.deps.checkDevice({ userId, deviceId, identity: bundle.identity_pubkey, ...(bundle.signing_pubkey ? { signing: bundle.signing_pubkey } : {}) });
    if (!allowsSessionSetUp(binding)) {
      this.deps.notice(messagingTexts.transparencyFailed, transparencyNoticeSeconds);
      return;
    }
    try {
      await startSession(this.deps.crypto, deviceSessionId(deviceId), bundle);
    } catch {
      // A bundle that does not verify gives no session; the device list then says so.
    }
  }

  private async groupSend(text: string, conversation: Conversation, devices: string[] | null): Promise<Encrypted> {
    if (!devices) throw new SendError(messagingTexts.groupNotReady);
    const { crypto, deviceId } = this.deps;
    const { content, devices: needing } = await prepareSenderKey(crypto, conversation.id, deviceId, devices);
    if (content) {
      const identity = await this.deps.ownIdentityKey();
      for (const batch of distributionBatches(needing, conversation.seal_keys ?? [])) {
        const ciphertext = await sealForDevices(crypto, JSON.stringify(content), deviceId, identity, batch.devices);
        await this.deps.distribute({ conversationId: conversation.id, ciphertext, audience: batch.users.join(','), devices: batch.devices });
      }
    }
    return { body: '', ciphertext: await groupEncrypt(crypto, conversation.id, deviceId, text) };
  }

  /** Peers without device keys: the pairwise session of the conversation, else a seal. */
  private async legacySend(text: string, conversation: Conversation): Promise<Encrypted> {
    const { crypto } = this.deps;
    await this.ensureLegacySession(conversation);
    if (await hasSession(crypto, conversation.id)) {
      const { ciphertext, header } = await ratchetEncrypt(crypto, conversation.id, text);
      return { body: '', ciphertext, ratchet_header: JSON.stringify(header) };
    }
    const sealed = await sealFor(crypto, text, conversation, this.deps.userId).catch(() => '');
    if (sealed === '') throw new SendError(messagingTexts.secretKeyMissing);
    return { body: '', ciphertext: sealed };
  }

  /** The pairwise session of a one-to-one conversation, from the peer's bundle; nothing when it cannot be had. */
  ensureLegacySession(conversation: Conversation): Promise<void> {
    const peer = conversation.peer?.id;
    if (!peer) return Promise.resolve();
    const key = `${peer}\n${conversation.id}`;
    let running = this.legacyFetches.get(key);
    if (!running) {
      running = (async () => {
        if (await hasSession(this.deps.crypto, conversation.id)) return;
        try {
          await startSession(this.deps.crypto, conversation.id, (await this.deps.api.keyBundle({ user: peer })) as FetchedBundle);
        } catch {
          // No bundle: the seal is tried instead.
        }
      })().finally(() => this.legacyFetches.delete(key));
      this.legacyFetches.set(key, running);
    }
    return running;
  }
}
