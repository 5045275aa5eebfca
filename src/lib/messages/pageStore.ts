import { chatGate } from '../applock/chatGate';
import { lockCover } from '../applock/cover';
import { toBase64 } from '../crypto/bytes';
import { identityKey } from '../crypto/identity';
import type { CryptoContext } from '../crypto/secretStore';
import { pageCrypto } from '../crypto/wiring/pageCrypto';
import { ktApiFor } from '../crypto/wiring/serviceEndpoints';
import { checkBinding } from '../kt/checkBinding';
import { notifyDesktop } from '../desktop';
import { RealtimeClient } from '../realtime/client';
import { apiFor } from '../session/apiFor';
import { sessionStore } from '../session/store';
import { localStore } from '../storage/local';
import { cacheDeletePrefix, cacheGet, cachePut, vaultCommit, vaultGet, vaultRemove, vaultRemoveByPrefix, vaultSet } from '../vault';
import type { CacheVault } from './cacheVault';
import { ConversationCache } from './conversationCache';
import { MessageCache } from './messageCache';
import { MessageReader } from './readable';
import { SecretHistory } from './secretHistory';
import { MessagingStore } from './store';

const keyLogPins = { getItem: (key: string) => localStore.get(key), setItem: (key: string, value: string) => localStore.set(key, value) };
const history = new SecretHistory({ get: vaultGet, set: vaultSet, remove: vaultRemove, removeByPrefix: vaultRemoveByPrefix });
const cacheVault: CacheVault = { put: cachePut, get: cacheGet, deletePrefix: cacheDeletePrefix };

async function ownIdentity(crypto: CryptoContext | null): Promise<string | undefined> {
  if (!crypto) return undefined;
  try {
    return toBase64((await identityKey(crypto)).publicKey);
  } catch {
    return undefined;
  }
}

/** The page's one messaging store, wired to the service, the socket, the vault and this tab's keys. */
export const messagingStore = new MessagingStore({
  api: apiFor,
  encryption: (session) => {
    const crypto = pageCrypto()?.ctx;
    if (!crypto) return null;
    const binding = { observer: session.user.id, api: ktApiFor(apiFor(session)), pins: keyLogPins };
    return {
      crypto,
      checkDevice: (device) => checkBinding(binding, device),
      ownIdentityKey: async () => toBase64((await identityKey(crypto)).publicKey),
    };
  },
  commitHistory: vaultCommit,
  openConnection: (session, handlers, outbox) => new RealtimeClient(session.access_token, handlers, session.user.id, outbox),
  sessionEnded: async (session) => {
    await sessionStore.refresh();
    return sessionStore.getState().session?.device_id === session.device_id;
  },
  reader: (session, senderDevices) => {
    const crypto = pageCrypto()?.ctx ?? null;
    return new MessageReader({
      crypto,
      history,
      userId: session.user.id,
      deviceId: session.device_id,
      ownIdentityKey: () => ownIdentity(crypto),
      senderDevices,
    });
  },
  history,
  now: Date.now,
  documentVisible: () => typeof document === 'undefined' || document.visibilityState === 'visible',
  readingPaused: (open) => lockCover.isCovered() || chatGate.isClosed(open),
  notify: (title, body) => void notifyDesktop(title, body),
  caches: { conversations: new ConversationCache(cacheVault), messages: new MessageCache(cacheVault) },
});

// Read notices held back while the lock covered the page, or a chat waited behind its PIN, go out once the reader is there.
lockCover.subscribe(() => messagingStore.resumeReading());
chatGate.subscribe(() => messagingStore.resumeReading());
