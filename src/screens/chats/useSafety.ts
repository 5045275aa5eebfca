import { useCallback, useEffect, useState } from 'react';
import { compactSafetyNumber, markVerified, type SafetyStatus, safetyStatus, type SafetyStorage } from '../../lib/crypto/safetyNumber';
import type { Conversation } from '../../lib/messages/conversation';
import { localStore } from '../../lib/storage/local';
import { useChat } from './ChatContext';

const storage: SafetyStorage = { getItem: (key) => localStore.get(key), setItem: (key, value) => localStore.set(key, value) };

export interface Safety {
  status: SafetyStatus;
  /** The 60 digits, or null when a key is missing (no safety number to show). */
  compact: string | null;
  verify(): void;
}

/** The safety number of a secret chat and its verification status on this device. */
export function useSafety(conversation: Conversation): Safety {
  const { ownIdentityKey } = useChat();
  const [own, setOwn] = useState<string | undefined>(undefined);
  const [version, setVersion] = useState(0);
  const peer = conversation.type === 'secret' ? conversation.peer?.identity_pubkey : undefined;

  useEffect(() => {
    let current = true;
    void ownIdentityKey().then(
      (key) => current && setOwn(key),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [ownIdentityKey]);

  const verify = useCallback(() => {
    if (!own || !peer) return;
    markVerified(storage, conversation.id, own, peer);
    setVersion((v) => v + 1);
  }, [own, peer, conversation.id]);

  const [status, setStatus] = useState<SafetyStatus>('none');
  useEffect(() => {
    // Reading also records the number seen first, unverified, as the record's starting point.
    setStatus(safetyStatus(storage, conversation.id, own, peer));
  }, [conversation.id, own, peer, version]);

  return { status, compact: own && peer ? compactSafetyNumber(own, peer) : null, verify };
}
