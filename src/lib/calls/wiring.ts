import { callEndpoint, directEndpoints } from '../api/endpoints';
import type { Conversation } from '../messages/conversation';
import type { Session } from '../session/record';
import { callTarget } from './callTarget';
import type { CallMedia } from './records';
import { notifyDesktop } from '../desktop';
import { sendKind } from '../messages/send';
import type { MessagingStore } from '../messages/store';
import { sendRealtime, sendRealtimeWhenConnected } from '../realtime/sendHook';
import { localStore } from '../storage/local';
import { type CallDeps, CallController } from './controller';
import { fetchIceConfig } from './ice';
import { RingPlayer } from './ringPlayer';
import { callTexts } from './texts';

// Past the service's own ring time-out, so the service ends a call first whenever it can.
const ringBackstopMs = 75_000;
const connectBoundMs = 30_000;

// Pages without media devices (no secure context) fail a call with the permission text instead of a type error.
const noMedia: CallDeps['media'] = {
  getUserMedia: () => Promise.reject(new Error(callTexts.permissionNeeded)),
  enumerateDevices: async () => [],
};

function outputRoutingSupported(): boolean {
  return typeof HTMLMediaElement !== 'undefined' && 'setSinkId' in HTMLMediaElement.prototype;
}

let controller: CallController | null = null;
let wired: { messaging: MessagingStore; stop: () => void } | null = null;

function makeController(messaging: MessagingStore): CallController {
  const session = () => messaging.activeSession(messaging.currentScope());
  return new CallController({
    send: sendRealtime,
    sendWhenConnected: sendRealtimeWhenConnected,
    fetchIce: (token) => fetchIceConfig(() => callEndpoint(directEndpoints.callsIce, { params: {}, body: undefined, token, extras: {} })),
    media: navigator.mediaDevices ?? noMedia,
    makePeerConnection: (config) => new RTCPeerConnection(config),
    audioCodecs: () => (typeof RTCRtpSender !== 'undefined' && typeof RTCRtpSender.getCapabilities === 'function' ? (RTCRtpSender.getCapabilities('audio')?.codecs ?? null) : null),
    streamOf: (track) => new MediaStream([track]),
    ring: new RingPlayer((file) => new Audio(file)),
    notify: (title, body) => void notifyDesktop(title, body),
    prefs: localStore,
    conversation: (id) => messaging.conversation(id),
    sendCallKey: async (conversationId, content) => {
      const active = session();
      if (active) await sendKind(messaging, active, 'callkey', content, conversationId);
    },
    // The forwarding-unit session arrives with group calls; until then the service names no unit and calls stay peer to peer.
    loadSfu: () => Promise.reject(new Error(callTexts.groupNeedsSfu)),
    newCallId: () => crypto.randomUUID(),
    session,
    outputSelectionSupported: outputRoutingSupported(),
    now: Date.now,
    connectBoundMs,
    ringBackstopMs,
  });
}

/** The page's one call controller. */
export function pageCallController(messaging: MessagingStore): CallController {
  controller ??= makeController(messaging);
  return controller;
}

/** Whether a call rings or runs on this page (updates wait for it to end). */
export function callInProgress(): boolean {
  return controller?.inCall() ?? false;
}

/**
 * Hands "call." frames to the controller ahead of the decryption queue, and the service's refusal of
 * a call placed here; the page's unload ends the call. The returned function undoes it and hangs up.
 */
export function wireCalls(messaging: MessagingStore): () => void {
  const calls = pageCallController(messaging);
  if (wired?.messaging === messaging) return wired.stop;
  const stopSignals = messaging.routeFrames({ prefix: 'call.', immediate: true, handle: (frame) => calls.onSignal(frame) });
  const stopErrors = messaging.routeFrames({ prefix: 'error', immediate: true, claims: (frame) => calls.claimsError(frame), handle: (frame) => calls.onError(frame) });
  const unload = () => calls.hangup();
  window.addEventListener('pagehide', unload);
  const stop = () => {
    stopSignals();
    stopErrors();
    window.removeEventListener('pagehide', unload);
    calls.hangup();
    wired = null;
  };
  wired = { messaging, stop };
  return stop;
}

/** Rings the peer of a one-to-one conversation; a conversation without one is left alone. */
export function callConversation(messaging: MessagingStore, session: Session, conversation: Conversation | undefined, media: CallMedia): void {
  const target = callTarget(conversation, media);
  if (target) void pageCallController(messaging).startOutgoing(session, target);
}
