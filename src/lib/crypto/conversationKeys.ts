/** The parts of a conversation record the encryption layer reads. */
export interface SealKeyEntry {
  user_id: string;
  device_id: string;
  identity_pubkey?: string;
  live?: boolean;
  v2?: boolean;
  /** The device's platform code and when it was added, as the service lists them. */
  platform?: string;
  created_at?: string;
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

/** Whether the conversation's key list names this device of this user. */
export function listsDevice(conversation: ConversationKeys, userId: string, deviceId: string): boolean {
  return (conversation.seal_keys ?? []).some((e) => e.user_id === userId && e.device_id === deviceId);
}

function hasMember(conversation: ConversationKeys, userId: string): boolean {
  return conversation.peer?.id === userId || (conversation.members ?? []).some((m) => m.id === userId) || (conversation.seal_keys ?? []).some((e) => e.user_id === userId);
}

/**
 * The conversation with a device of one of its members added to its key list; the same record when
 * nothing changes. A conversation without a key list is left alone: one entry is no list.
 */
export function withDeviceKey<T extends ConversationKeys>(conversation: T, entry: SealKeyEntry): T {
  const list = conversation.seal_keys;
  if (!Array.isArray(list) || !hasMember(conversation, entry.user_id) || listsDevice(conversation, entry.user_id, entry.device_id)) return conversation;
  return { ...conversation, seal_keys: [...list, entry] };
}
