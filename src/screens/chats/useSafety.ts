import { useCallback, useEffect, useMemo, useState } from 'react';
import { platformCode } from '../../lib/api/platform';
import { ownSafetyDevice, peerSafetyDevices } from '../../lib/crypto/safetyDevices';
import { scanMatches } from '../../lib/crypto/safetyNumber';
import { markVerified, overallStatus, type SafetyDevice, type SafetyPair, type SafetyStatus, safetyPairs, type SafetyStorage } from '../../lib/crypto/safetyRecords';
import type { Conversation } from '../../lib/messages/conversation';
import { localStore } from '../../lib/storage/local';
import { chatTitle } from '../../lib/timeline/header';
import { useChat } from './ChatContext';

const storage: SafetyStorage = { getItem: (key) => localStore.get(key), setItem: (key, value) => localStore.set(key, value) };

export interface Safety {
  /** Over every pair shown: verified when all are, changed when any is. */
  status: SafetyStatus;
  /** This device; null until its key is known. */
  own: SafetyDevice | null;
  /** This device with each of the peer's devices; empty when there is no number to show. */
  pairs: SafetyPair[];
  peerName: string;
  verify(peer: SafetyDevice): void;
  /** Verifies the pair whose number a scanned or pasted text shows; false when it shows none of them. */
  verifyScanned(text: string): boolean;
}

/** The safety numbers of a secret chat, one per pair of this device with a device of the peer, and their status here. */
export function useSafety(conversation: Conversation): Safety {
  const { ownIdentityKey, session } = useChat();
  const [identity, setIdentity] = useState<string | undefined>(undefined);
  const [version, setVersion] = useState(0);
  const secret = conversation.type === 'secret';
  const { peer, seal_keys: sealKeys } = conversation;

  useEffect(() => {
    let current = true;
    void ownIdentityKey().then(
      (key) => current && setIdentity(key),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [ownIdentityKey]);

  const keys = useMemo(() => ({ id: conversation.id, type: conversation.type, ...(peer ? { peer } : {}), ...(sealKeys ? { seal_keys: sealKeys } : {}) }), [conversation.id, conversation.type, peer, sealKeys]);
  const own = useMemo(
    () => (identity ? ownSafetyDevice(keys, { userId: session.user.id, deviceId: session.device_id, identity, platform: platformCode() }) : null),
    [keys, identity, session.user.id, session.device_id],
  );

  const [pairs, setPairs] = useState<SafetyPair[]>([]);
  useEffect(() => {
    // Reading also records each pair seen first, unverified, as its starting point.
    setPairs(secret ? safetyPairs(storage, keys.id, identity, peerSafetyDevices(keys)) : []);
  }, [keys, identity, secret, version]);

  const verify = useCallback(
    (device: SafetyDevice) => {
      if (!identity) return;
      markVerified(storage, keys.id, identity, device);
      setVersion((v) => v + 1);
    },
    [identity, keys.id],
  );

  const verifyScanned = (text: string) => {
    const pair = pairs.find((p) => scanMatches(text, p.compact));
    if (pair) verify(pair.peer);
    return pair !== undefined;
  };

  return { status: overallStatus(pairs), own, pairs, peerName: chatTitle(conversation), verify, verifyScanned };
}
