import type { Conversation } from '../messages/conversation';
import { type CallMedia, defaultPeerColor, type OutgoingCall } from './records';

/** A one-to-one conversation with a known peer can be called; groups, channels and notes to self cannot from here. */
export function callTarget(conversation: Conversation | undefined, media: CallMedia): OutgoingCall | null {
  const peer = conversation?.peer;
  if (!conversation || !peer?.id || conversation.type === 'group' || conversation.channel === true || conversation.saved === true) return null;
  return {
    conversationId: conversation.id,
    media,
    peerId: peer.id,
    peerName: peer.display_name || peer.username || conversation.title || '',
    peerColor: peer.avatar_color || defaultPeerColor,
    group: false,
  };
}
