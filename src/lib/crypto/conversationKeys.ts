/** The parts of a conversation record the encryption layer reads. */
export interface SealKeyEntry {
  user_id: string;
  device_id: string;
  identity_pubkey?: string;
  live?: boolean;
  v2?: boolean;
}

export interface KeyedPerson {
  id: string;
  identity_pubkey?: string;
}

export interface ConversationKeys {
  id: string;
  type: string;
  encrypted?: boolean;
  seal_keys?: SealKeyEntry[];
  peer?: KeyedPerson;
  members?: KeyedPerson[];
}

export function isEndToEnd(conversation: ConversationKeys): boolean {
  return conversation.type === 'secret' || conversation.encrypted === true;
}

/** Accepts an identity key (sent from `deviceId`) only when it belongs to the claimed sender. */
export type SenderCheck = (identityKey: string, deviceId: string) => boolean;

/**
 * Builds the sender test for a conversation. When the conversation lists the sending device, only
 * that device's key passes, so one device of a user cannot speak for another.
 */
export function senderCheck(
  conversation: ConversationKeys,
  ownUserId: string,
  senderUserId: string,
  ownIdentityKey?: string,
): SenderCheck {
  return (identityKey, deviceId) => {
    const userEntries = (conversation.seal_keys ?? []).filter((e) => e.user_id === senderUserId);
    const deviceEntries = userEntries.filter((e) => e.device_id === deviceId && e.device_id !== e.user_id);
    if (deviceEntries.length > 0) return deviceEntries.some((e) => e.identity_pubkey === identityKey);
    if (userEntries.some((e) => e.identity_pubkey === identityKey)) return true;
    if (conversation.peer?.id === senderUserId && conversation.peer.identity_pubkey === identityKey) return true;
    if ((conversation.members ?? []).some((m) => m.id === senderUserId && m.identity_pubkey === identityKey))
      return true;
    return senderUserId === ownUserId && ownIdentityKey !== undefined && ownIdentityKey === identityKey;
  };
}
