import { type ConversationKeys, isEndToEnd, listsDevice, type SealKeyEntry, senderCheck, withDeviceKey } from '../crypto/conversationKeys';
import { openEnvelope, isEnvelope } from '../crypto/envelope';
import { CryptoError, MissingSenderKeyError, NotForThisDeviceError, SenderMismatchError } from '../crypto/errors';
import { isSealed, openSecretBox, unseal } from '../crypto/seal';
import type { CryptoContext, KeepPlaintext } from '../crypto/secretStore';
import { acceptDistribution, groupDecrypt, isGroupMessage } from '../crypto/senderKeys';
import { ratchetDecrypt } from '../crypto/session';
import { expiresAtOf } from './expiry';
import { type Message, sameMessage } from './message';
import type { HistoryEntry, SecretHistory } from './secretHistory';
import { messagingTexts } from './texts';

/** What reading a message needs: this device, its keys and the local secret history. */
export interface ReadingContext {
  /** None when this page has no encryption state; encrypted messages then read as placeholders. */
  crypto: CryptoContext | null;
  history: SecretHistory;
  userId: string;
  deviceId: string;
  /** This device's identity key (base64), to recognise the user's own sealed messages. */
  ownIdentityKey(): Promise<string | undefined>;
  /** Finds a sending device the conversation's key list does not name yet (linked since it was read). */
  senderDevices?: SenderDeviceFinder | null;
}

export interface SenderDeviceFinder {
  find(userId: string, deviceId: string): Promise<SealKeyEntry | null>;
}

interface ReadableConversation extends ConversationKeys {
  disappear_sec?: unknown;
}

const placeholders: ReadonlySet<string> = new Set([
  messagingTexts.loading,
  messagingTexts.senderUnverified,
  messagingTexts.secretUnreadable,
  messagingTexts.legacySealed,
  messagingTexts.groupKeyMissing,
  messagingTexts.notForThisDevice,
]);

export function isPlaceholder(body: string): boolean {
  return placeholders.has(body);
}

function historyEntry(message: Message, conversation: ReadableConversation, body: string): Omit<HistoryEntry, 'createdAt'> & { createdAt?: string } {
  const entry: Omit<HistoryEntry, 'createdAt'> & { createdAt?: string } = { messageId: message.id, senderId: message.sender_id, kind: message.kind, body, createdAt: message.created_at };
  if (message.client_id) entry.clientId = message.client_id;
  const expiry = expiresAtOf(message, conversation);
  if (expiry) entry.expiresAt = expiry;
  return entry;
}

function failureText(error: unknown, ciphertext: string, conversation: ReadableConversation): string {
  if (error instanceof SenderMismatchError) return messagingTexts.senderUnverified;
  if (error instanceof MissingSenderKeyError) return messagingTexts.groupKeyMissing;
  if (error instanceof NotForThisDeviceError) return messagingTexts.notForThisDevice;
  if (isSealed(ciphertext) && !isEndToEnd(conversation)) return messagingTexts.legacySealed;
  return messagingTexts.secretUnreadable;
}

/**
 * Gives messages their readable body. A ratchet opens a ciphertext only once, so one message is
 * never decrypted twice at the same time: a second request waits for the first.
 */
export class MessageReader {
  private readonly inFlight = new Map<string, Promise<Message>>();

  constructor(private readonly rc: ReadingContext) {}

  readableMessage(message: Message, conversation: ReadableConversation): Promise<Message> {
    const key = `${message.conversation_id}\n${message.id}`;
    const running = this.inFlight.get(key);
    if (running) return running;
    const reading = this.read(message, conversation).finally(() => this.inFlight.delete(key));
    this.inFlight.set(key, reading);
    return reading;
  }

  private async read(message: Message, conversation: ReadableConversation): Promise<Message> {
    const { history, userId } = this.rc;
    const e2e = isEndToEnd(conversation);
    const lookup = { messageId: message.id, senderId: message.sender_id, kind: message.kind, ...(message.client_id ? { clientId: message.client_id } : {}) };
    if (message.deleted_at) {
      if (e2e) history.remove(userId, conversation.id, lookup);
      return { ...message, body: messagingTexts.deleted };
    }
    if (e2e) {
      const known = history.lookup(userId, conversation.id, lookup);
      if (known) {
        history.upsert(userId, conversation.id, historyEntry(message, conversation, known.body));
        // Its key may not have been saved before the page went away; a stored key is kept as it is.
        if (message.kind === 'skdm') await this.installSenderKey(conversation.id, message.sender_device_id ?? '', message.sender_id, known.body);
        return { ...message, body: known.body };
      }
    }
    const ciphertext = message.ciphertext ?? '';
    if (message.body.startsWith('SRv1.') || ciphertext.startsWith('SRv1.')) return { ...message, body: messagingTexts.loading };
    const encrypted = isSealed(message.body) || isGroupMessage(ciphertext) || isEnvelope(ciphertext) || isSealed(ciphertext) || (ciphertext !== '' && (!!message.ratchet_header || !!conversation.peer?.identity_pubkey));
    if (!encrypted) return message;
    let kept = false;
    const keep: KeepPlaintext = (plaintext) => {
      kept = true;
      if (e2e) history.upsert(userId, conversation.id, historyEntry(message, conversation, plaintext));
    };
    let body: string;
    try {
      body = await this.decrypt(message, conversation, ciphertext, keep);
    } catch (error) {
      return { ...message, body: failureText(error, isSealed(message.body) ? message.body : ciphertext, conversation) };
    }
    // Openings that spend no key leave the keeping to here.
    if (!kept) keep(body);
    return { ...message, body };
  }

  /** Openings that spend a key hand the plaintext to `keep` before saving the spent state. */
  private async decrypt(message: Message, conversation: ReadableConversation, ciphertext: string, keep: KeepPlaintext): Promise<string> {
    const { crypto, userId, deviceId } = this.rc;
    if (!crypto) throw new CryptoError('no identity');
    const senderDevice = message.sender_device_id ?? '';
    const checked = async () => {
      const keys = await this.withSenderDevice(conversation, message.sender_id, senderDevice);
      return { keys, check: senderCheck(keys, userId, message.sender_id, await this.rc.ownIdentityKey()) };
    };
    if (isSealed(message.body)) {
      const { keys, check } = await checked();
      return unseal(crypto, message.body, keys, userId, deviceId, { deviceId: senderDevice, check });
    }
    if (isGroupMessage(ciphertext)) {
      const opened = await groupDecrypt(crypto, conversation.id, ciphertext, { userId: message.sender_id, ...(senderDevice ? { deviceId: senderDevice } : {}) }, keep);
      return opened.plaintext;
    }
    if (isEnvelope(ciphertext)) {
      const { check } = await checked();
      const plaintext = await openEnvelope(crypto, ciphertext, deviceId, { deviceId: senderDevice, userId: message.sender_id, check }, keep);
      if (message.kind === 'skdm') await this.installSenderKey(conversation.id, senderDevice, message.sender_id, plaintext);
      return plaintext;
    }
    if (isSealed(ciphertext)) {
      const { keys, check } = await checked();
      return unseal(crypto, ciphertext, keys, userId, deviceId, { deviceId: senderDevice, check });
    }
    const peerIdentity = conversation.peer?.identity_pubkey;
    if (message.ratchet_header) return ratchetDecrypt(crypto, conversation.id, peerIdentity, ciphertext, message.ratchet_header, { senderUser: message.sender_id, keep });
    return openSecretBox(crypto, peerIdentity ?? '', ciphertext, conversation.id);
  }

  /** The conversation's keys with the sending device added when the list does not name it yet and it checks out. */
  private async withSenderDevice<T extends ConversationKeys>(conversation: T, senderUser: string, senderDevice: string): Promise<T> {
    const finder = this.rc.senderDevices;
    if (!finder || senderDevice === '' || senderDevice === this.rc.deviceId || listsDevice(conversation, senderUser, senderDevice)) return conversation;
    const entry = await finder.find(senderUser, senderDevice);
    return entry ? withDeviceKey(conversation, entry) : conversation;
  }

  private async installSenderKey(conversationId: string, senderDevice: string, senderUser: string, plaintext: string): Promise<void> {
    if (!this.rc.crypto) return;
    try {
      await acceptDistribution(this.rc.crypto, conversationId, senderDevice, senderUser, JSON.parse(plaintext) as unknown);
    } catch {
      // A distribution that cannot be installed leaves later group messages unreadable, nothing more.
    }
  }
}

/** A body that is not the message's text: a placeholder, or a ciphertext left unopened. */
function unreadBody(message: Message): boolean {
  return isPlaceholder(message.body) || (message.body === '' && !!message.ciphertext);
}

function hasReadableBody(message: Message): boolean {
  return !message.deleted_at && message.body !== '' && !isPlaceholder(message.body);
}

/**
 * Keeps an already readable body when a later copy of the same message (a reading that only got a
 * placeholder, or the service's echo of an own encrypted send) has none.
 */
export function keepReadableBody(previous: Message | undefined, next: Message): Message {
  if (!previous || next.deleted_at || !unreadBody(next) || !hasReadableBody(previous)) return next;
  return { ...next, body: previous.body };
}

/** `keepReadableBody` against the list's readable copy of the message: same id, or an own pending copy by client id. */
export function keepListedBody(list: readonly Message[], next: Message): Message {
  return keepReadableBody(list.find((m) => sameMessage(m, next) && hasReadableBody(m)), next);
}
