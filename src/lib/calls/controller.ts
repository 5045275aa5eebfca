import { type Frame, payloadOf } from '../realtime/frame';
import type { Session } from '../session/record';
import { acquireLocalMedia, audioConstraints, audioInputsOf, audioOutputsOf, chooseInput, chooseOutput } from './devices';
import { type IceConfig, type IceServerEntry, normaliseIceServers } from './ice';
import { rewriteOpus } from './opus';
import { initialTierState, nextTierState, qualityTiers, readStats, type TierState } from './quality';
import { type CallInfo, type CallState, callShown, defaultPeerColor, idleCallState, type OutgoingCall } from './records';
import type { RingPlayer } from './ringPlayer';
import { usesForwardingUnit } from './route';
import type { SfuOperations } from './sfu';
import { CallStore } from './store';
import { callTexts } from './texts';

export const micIdKey = 'tavu.micId';
export const audioOutputIdKey = 'tavu.audioOutputId';

const inviteTimeoutMs = 12_000;
const callKeyWaitMs = 8_000;
const elapsedEveryMs = 1_000;
const qualityEveryMs = 2_000;

/** An element the controller plays a stream on; `setSinkId` where output routing exists. */
export type CallMediaElement = Pick<HTMLMediaElement, 'srcObject' | 'muted' | 'autoplay' | 'setAttribute'> & { setSinkId?: (id: string) => Promise<void> };

/** What the controller reaches outside itself; the page gives the platform's, tests give doubles. */
export interface CallDeps {
  send(frame: Frame): boolean;
  sendWhenConnected(frame: Frame, timeoutMs: number, stillWanted: () => boolean): Promise<boolean>;
  fetchIce(accessToken: string): Promise<IceConfig>;
  media: Pick<MediaDevices, 'getUserMedia' | 'enumerateDevices'> & Partial<Pick<MediaDevices, 'getDisplayMedia'>>;
  makePeerConnection(config: RTCConfiguration): RTCPeerConnection;
  /** The platform's audio sender codecs, or null where it does not list them. */
  audioCodecs(): RTCRtpCodec[] | null;
  /** A stream holding only the given track. */
  streamOf(track: MediaStreamTrack): MediaStream;
  ring: Pick<RingPlayer, 'ring' | 'stopRing' | 'once'>;
  notify(title: string, body: string): void;
  prefs: { get(key: string): string | null; set(key: string, value: string): void; remove(key: string): void };
  /** The conversation's kind as the list knows it. */
  conversation(id: string): { type: string; encrypted?: boolean } | undefined;
  /** Hands a call key's content to the conversation as a "callkey" message. */
  sendCallKey(conversationId: string, content: string): Promise<void>;
  loadSfu(): Promise<SfuOperations>;
  newCallId(): string;
  /** The signed-in session an incoming call is answered with. */
  session(): Session | null;
  outputSelectionSupported: boolean;
  now(): number;
  /** A peer connection not connected this long after the answer ends the call. */
  connectBoundMs: number;
  /** A call still ringing this long (past the service's own ring time-out) ends. */
  ringBackstopMs: number;
}

type Timer = ReturnType<typeof setTimeout>;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const messageOf = (error: unknown): string => (error instanceof Error ? error.message : '');

/** Our own sound stays muted on our side; the peer's plays. */
function playOn(element: CallMediaElement, stream: MediaStream | null, muted: boolean): void {
  element.muted = muted;
  element.autoplay = true;
  element.setAttribute('playsinline', '');
  if (element.srcObject !== stream) element.srcObject = stream;
}

function stopStream(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

/** The one call of the main screen: signalling, media, devices and quality. */
export class CallController {
  readonly store: CallStore;
  private generation = 0;
  private local: MediaStream | null = null;
  private remote: MediaStream | null = null;
  private pc: RTCPeerConnection | null = null;
  private remoteQueue: RTCIceCandidateInit[] = [];
  private localQueue: RTCIceCandidateInit[] = [];
  private calleeReached = false;
  private placedByUs = false;
  private screenTrack: MediaStreamTrack | null = null;
  private replacedTrack: MediaStreamTrack | null = null;
  private servers: IceServerEntry[] = [];
  private transportPolicy: RTCIceTransportPolicy = 'all';
  private sfu: SfuOperations | null = null;
  private sfuJoined = false;
  private prefetch: Promise<void> | null = null;
  private elapsedTimer: ReturnType<typeof setInterval> | null = null;
  private qualityTimer: ReturnType<typeof setInterval> | null = null;
  private connectTimer: Timer | null = null;
  private ringTimer: Timer | null = null;
  private tier: TierState = initialTierState();
  private localEl: CallMediaElement | null = null;
  private remoteEl: CallMediaElement | null = null;

  constructor(private readonly deps: CallDeps) {
    this.store = new CallStore(idleCallState(deps.prefs.get(micIdKey) ?? '', deps.prefs.get(audioOutputIdKey) ?? '', deps.outputSelectionSupported));
  }

  get state(): CallState {
    return this.store.getState();
  }

  /** True while a call rings or runs (updates wait for it). */
  inCall(): boolean {
    return callShown(this.state);
  }

  localStream(): MediaStream | null {
    return this.local;
  }

  remoteStream(): MediaStream | null {
    return this.remote;
  }

  /** Both SDP texts while the peer connection has both descriptions. */
  sdpTexts(): { local: string; remote: string } | null {
    const local = this.pc?.localDescription?.sdp;
    const remote = this.pc?.remoteDescription?.sdp;
    return local && remote ? { local, remote } : null;
  }

  /** The current quality tier of a peer-to-peer call (0 lowest). */
  qualityTier(): number {
    return this.tier.tier;
  }

  sfuRemotes(): ReturnType<SfuOperations['sfuRemotes']> {
    return this.sfuJoined && this.sfu ? this.sfu.sfuRemotes() : [];
  }

  private isCurrent(generation: number, callId: string): boolean {
    return generation === this.generation && this.state.phase !== 'idle' && this.state.info?.callId === callId;
  }

  private frame(type: string, payload: Record<string, unknown>, id?: string): Frame {
    return id === undefined ? { v: 1, type, payload } : { v: 1, type, id, payload };
  }

  private sendCallFrame(type: string, payload: Record<string, unknown>): void {
    this.deps.send(this.frame(type, payload));
  }

  // ---- placing a call ----

  async startOutgoing(session: Session, call: OutgoingCall): Promise<void> {
    const before = this.state;
    if (before.info && before.phase !== 'idle') this.sendCallFrame('call.hangup', { call_id: before.info.callId });
    const generation = this.tearDown();
    const callId = this.deps.newCallId();
    this.placedByUs = true;
    this.deps.ring.ring('outgoing');
    const info: CallInfo = { callId, conversationId: call.conversationId, media: call.media, peerId: call.peerId, peerName: call.peerName, peerColor: call.peerColor || defaultPeerColor, sfu: false, group: call.group };
    this.store.update({ phase: 'outgoing', info, accepting: false, muted: false, cameraOff: false, sharing: false, elapsed: 0, error: null });
    this.armRingBackstop(generation, callId);
    try {
      const ice = await this.deps.fetchIce(session.access_token);
      if (!this.isCurrent(generation, callId)) return;
      this.servers = ice.iceServers;
      this.transportPolicy = ice.transportPolicy;
      const conversation = this.deps.conversation(call.conversationId);
      const sfu = usesForwardingUnit({ group: call.group, conversationType: conversation?.type ?? '', sfuUrl: ice.sfuUrl });
      this.updateInfo({ sfu, group: call.group });
      const stream = await acquireLocalMedia(this.deps.media, this.state.selectedMicId, call.media === 'video');
      if (!this.isCurrent(generation, callId)) return stopStream(stream);
      this.local = stream;
      this.attachStreams();
      if (call.group) await this.placeGroupCall(session, generation, callId, conversation);
      else await this.placeOneToOne(generation, callId);
    } catch (error) {
      if (!this.isCurrent(generation, callId)) return;
      this.hangup();
      this.store.update({ error: messageOf(error) || callTexts.permissionNeeded });
    }
  }

  private async placeGroupCall(session: Session, generation: number, callId: string, conversation: { type: string; encrypted?: boolean } | undefined): Promise<void> {
    const info = this.state.info!;
    const sfu = await this.loadSfu();
    if (!this.isCurrent(generation, callId)) return;
    let key: unknown = null;
    if (conversation && (conversation.type === 'secret' || conversation.encrypted === true)) {
      const made = await sfu.makeCallKey(callId);
      if (!this.isCurrent(generation, callId)) return;
      key = made.key;
      await this.deps.sendCallKey(info.conversationId, made.content);
      if (!this.isCurrent(generation, callId)) return;
    }
    const invite = { call_id: callId, conversation_id: info.conversationId, media: info.media, sdp: '', sfu: true, group: true };
    await this.sendInvite(generation, callId, invite);
    const join = await sfu.fetchSfuJoin(session.access_token, callId, info.conversationId);
    if (!this.isCurrent(generation, callId)) return;
    await sfu.joinSfu(join, this.local!, key);
    if (!this.isCurrent(generation, callId)) return sfu.leaveSfu();
    this.sfuJoined = true;
  }

  private async placeOneToOne(generation: number, callId: string): Promise<void> {
    const info = this.state.info!;
    const pc = this.makePeer();
    void this.refreshDevices();
    const offer = await pc.createOffer();
    if (!this.isCurrentPeer(generation, callId, pc)) return;
    const sdp = rewriteOpus(offer.sdp ?? '');
    await pc.setLocalDescription({ type: 'offer', sdp });
    if (!this.isCurrentPeer(generation, callId, pc)) return;
    await this.sendInvite(generation, callId, { call_id: callId, conversation_id: info.conversationId, media: info.media, sdp, sfu: info.sfu });
  }

  private async sendInvite(generation: number, callId: string, payload: Record<string, unknown>): Promise<void> {
    const sent = await this.deps.sendWhenConnected(this.frame('call.invite', payload, callId), inviteTimeoutMs, () => this.isCurrent(generation, callId));
    if (!sent && this.isCurrent(generation, callId)) throw new Error(callTexts.noConnection);
  }

  private isCurrentPeer(generation: number, callId: string, pc: RTCPeerConnection): boolean {
    return this.isCurrent(generation, callId) && this.pc === pc;
  }

  private updateInfo(patch: Partial<CallInfo>): void {
    const info = this.state.info;
    if (info) this.store.update({ info: { ...info, ...patch } });
  }

  private async loadSfu(): Promise<SfuOperations> {
    this.sfu ??= await this.deps.loadSfu();
    return this.sfu;
  }

  // ---- the peer connection ----

  private makePeer(): RTCPeerConnection {
    const config: RTCConfiguration = { iceServers: normaliseIceServers(this.servers), iceCandidatePoolSize: 2 };
    if (this.transportPolicy === 'relay') config.iceTransportPolicy = 'relay';
    const pc = this.deps.makePeerConnection(config);
    this.pc = pc;
    for (const track of this.local?.getTracks() ?? []) pc.addTrack(track, this.local!);
    this.preferOpus(pc);
    pc.onicecandidate = (event) => {
      if (pc === this.pc && event.candidate) this.localCandidate(event.candidate);
    };
    pc.ontrack = (event) => {
      if (pc !== this.pc) return;
      this.remote = event.streams[0] ?? this.deps.streamOf(event.track);
      this.attachStreams();
    };
    pc.onconnectionstatechange = () => {
      if (pc !== this.pc) return;
      if (pc.connectionState === 'connected') this.clearConnectTimer();
      if (pc.connectionState === 'failed') this.connectionLost();
    };
    return pc;
  }

  private preferOpus(pc: RTCPeerConnection): void {
    const codecs = this.deps.audioCodecs();
    if (!codecs) return;
    const opus = codecs.filter((codec) => codec.mimeType.toLowerCase() === 'audio/opus');
    for (const transceiver of pc.getTransceivers()) {
      const kind = transceiver.sender.track?.kind ?? transceiver.receiver.track?.kind;
      if (kind !== 'audio') continue;
      try {
        transceiver.setCodecPreferences(opus);
      } catch {
        // Platforms that refuse the preference keep their own order.
      }
    }
  }

  private localCandidate(candidate: RTCIceCandidate): void {
    const init: RTCIceCandidateInit = { candidate: candidate.candidate, sdpMid: candidate.sdpMid, sdpMLineIndex: candidate.sdpMLineIndex };
    if (this.placedByUs && !this.calleeReached) this.localQueue.push(init);
    else this.sendCandidate(init);
  }

  private sendCandidate(init: RTCIceCandidateInit): void {
    const info = this.state.info;
    if (!info) return;
    this.sendCallFrame('call.ice', { call_id: info.callId, candidate: init.candidate ?? '', sdp_mid: init.sdpMid ?? '', sdp_mline_index: init.sdpMLineIndex ?? 0 });
  }

  private reachCallee(): void {
    this.calleeReached = true;
    const queued = this.localQueue;
    this.localQueue = [];
    for (const init of queued) this.sendCandidate(init);
  }

  private async addQueuedRemote(pc: RTCPeerConnection): Promise<void> {
    const queued = this.remoteQueue;
    this.remoteQueue = [];
    for (const init of queued) {
      if (pc !== this.pc) return;
      await pc.addIceCandidate(init).catch(() => undefined);
    }
  }

  private armConnectBound(generation: number, callId: string, pc: RTCPeerConnection): void {
    this.clearConnectTimer();
    if (pc.connectionState === 'connected') return;
    this.connectTimer = setTimeout(() => {
      this.connectTimer = null;
      if (this.isCurrentPeer(generation, callId, pc) && pc.connectionState !== 'connected') this.connectionLost();
    }, this.deps.connectBoundMs);
  }

  private clearConnectTimer(): void {
    if (this.connectTimer !== null) clearTimeout(this.connectTimer);
    this.connectTimer = null;
  }

  private connectionLost(): void {
    if (!callShown(this.state)) return;
    this.hangup();
    this.store.update({ error: callTexts.connectFailed });
  }

  // ---- receiving ----

  /** Entry for every received frame whose type begins with "call.". */
  onSignal(frame: Frame): void {
    const p = payloadOf(frame);
    switch (frame.type) {
      case 'call.invite':
        return this.receiveInvite(p);
      case 'call.ringing':
        return this.receiveRinging(text(p['call_id']));
      case 'call.answer':
        return void this.receiveAnswer(p);
      case 'call.ice':
        return void this.receiveIce(p);
      case 'call.reject':
      case 'call.hangup':
      case 'call.busy':
        return this.receiveEnd(frame.type, p);
    }
  }

  /** True when an "error" frame names the call placed here; `onError` then ends it. */
  claimsError(frame: Frame): boolean {
    const info = this.state.info;
    if (!info || this.state.phase !== 'outgoing') return false;
    return frame.id === info.callId || text(payloadOf(frame)['call_id']) === info.callId;
  }

  /** The service refused the call placed here: it ends with the service's words. */
  onError(frame: Frame): void {
    if (!this.claimsError(frame)) return;
    const message = text(payloadOf(frame)['message']) || callTexts.connectFailed;
    this.hangup();
    this.store.update({ error: message });
  }

  private receiveInvite(p: Record<string, unknown>): void {
    const callId = text(p['call_id']);
    if (callId === '') return;
    const { phase, info, accepting } = this.state;
    if (phase === 'outgoing' || phase === 'active' || (phase === 'incoming' && accepting)) {
      if (info?.callId !== callId) this.sendCallFrame('call.reject', { call_id: callId });
      return;
    }
    if (phase === 'incoming' && info) {
      if (info.callId === callId) return;
      this.sendCallFrame('call.reject', { call_id: info.callId });
    }
    const generation = this.tearDown();
    const media = p['media'] === 'video' ? 'video' : 'audio';
    const peerName = text(p['caller_name']) || callTexts.appName;
    this.deps.notify(peerName, media === 'video' ? callTexts.notifyVideo : callTexts.notifyAudio);
    this.deps.ring.ring('incoming');
    const incoming: CallInfo = {
      callId,
      conversationId: text(p['conversation_id']),
      media,
      peerId: text(p['caller_id']),
      peerName,
      peerColor: defaultPeerColor,
      sfu: p['sfu'] === true,
      group: p['group'] === true,
      offerSdp: text(p['sdp']),
    };
    this.store.update({ phase: 'incoming', info: incoming, accepting: false, muted: false, cameraOff: false, sharing: false, elapsed: 0, error: null });
    this.armRingBackstop(generation, callId);
    this.prefetch = this.prefetchIce(generation, callId);
  }

  private async prefetchIce(generation: number, callId: string): Promise<void> {
    const session = this.deps.session();
    try {
      if (!session) throw new Error(callTexts.connectFailed);
      const ice = await this.deps.fetchIce(session.access_token);
      if (!this.isCurrent(generation, callId)) return;
      this.servers = ice.iceServers;
      this.transportPolicy = ice.transportPolicy;
      const info = this.state.info!;
      if (info.group && ice.sfuUrl === '') this.store.update({ error: callTexts.groupNeedsSfu });
      else if (info.sfu && !info.group && ice.sfuUrl === '') this.updateInfo({ sfu: false });
    } catch (error) {
      if (this.isCurrent(generation, callId)) this.store.update({ error: messageOf(error) || callTexts.connectFailed });
    }
  }

  private receiveRinging(callId: string): void {
    const info = this.state.info;
    if (!callShown(this.state) || !info) return;
    if (callId === '' || callId === info.callId) this.reachCallee();
  }

  private async receiveAnswer(p: Record<string, unknown>): Promise<void> {
    const info = this.state.info;
    const callId = text(p['call_id']);
    // Only the device that placed the call takes the answer; the callee's other devices hear nothing of it.
    if (!info || callId !== info.callId || !this.placedByUs || this.state.phase !== 'outgoing') return;
    const generation = this.generation;
    this.reachCallee();
    try {
      if (p['sfu'] === true) {
        if (!this.sfuJoined) {
          const session = this.deps.session();
          if (!session) throw new Error(callTexts.connectFailed);
          const sfu = await this.loadSfu();
          const join = await sfu.fetchSfuJoin(session.access_token, callId, info.conversationId);
          if (!this.isCurrent(generation, callId)) return;
          await sfu.joinSfu(join, this.local!, null);
          if (!this.isCurrent(generation, callId)) return sfu.leaveSfu();
          this.sfuJoined = true;
          this.closePeer();
        }
        this.becomeActive(generation, callId);
        return;
      }
      const pc = this.pc;
      if (!pc) throw new Error(callTexts.connectFailed);
      await pc.setRemoteDescription({ type: 'answer', sdp: rewriteOpus(text(p['sdp'])) });
      if (!this.isCurrentPeer(generation, callId, pc)) return;
      await this.addQueuedRemote(pc);
      if (!this.isCurrentPeer(generation, callId, pc)) return;
      this.becomeActive(generation, callId);
      this.armConnectBound(generation, callId, pc);
    } catch (error) {
      if (!this.isCurrent(generation, callId)) return;
      this.hangup();
      this.store.update({ error: messageOf(error) || callTexts.connectFailed });
    }
  }

  private async receiveIce(p: Record<string, unknown>): Promise<void> {
    const info = this.state.info;
    if (!info || text(p['call_id']) !== info.callId) return;
    const index = p['sdp_mline_index'];
    const init: RTCIceCandidateInit = { candidate: text(p['candidate']), sdpMid: text(p['sdp_mid']), sdpMLineIndex: typeof index === 'number' ? index : 0 };
    const pc = this.pc;
    if (pc?.remoteDescription) await pc.addIceCandidate(init).catch(() => undefined);
    else this.remoteQueue.push(init);
  }

  private receiveEnd(type: string, p: Record<string, unknown>): void {
    const info = this.state.info;
    const callId = text(p['call_id']);
    if (!info || info.callId === '' || callId !== info.callId) return;
    const userId = text(p['user_id']);
    if (type === 'call.hangup' && info.group && p['reason'] === 'left' && userId !== '' && userId !== this.deps.session()?.user.id) return;
    this.tearDown();
    this.deps.ring.once('end');
    this.store.update({ phase: 'idle', info: null, accepting: false, elapsed: 0, sharing: false, error: type === 'call.busy' ? callTexts.busy : null });
  }

  // ---- answering ----

  async accept(session: Session): Promise<void> {
    const { phase, info, accepting } = this.state;
    if (phase !== 'incoming' || !info || accepting) return;
    const generation = this.generation;
    const callId = info.callId;
    this.store.update({ accepting: true, error: null });
    try {
      await this.prefetch;
      if (!this.isCurrent(generation, callId)) return;
      if (!this.local) {
        const stream = await acquireLocalMedia(this.deps.media, this.state.selectedMicId, info.media === 'video');
        if (!this.isCurrent(generation, callId)) return stopStream(stream);
        this.local = stream;
        this.attachStreams();
      }
      const current = this.state.info!;
      if (current.group && !current.sfu) throw new Error(callTexts.groupNeedsSfu);
      if (current.sfu) await this.acceptOnForwardingUnit(session, generation, current);
      else await this.acceptPeerToPeer(session, generation, current);
    } catch (error) {
      if (this.isCurrent(generation, callId)) {
        this.hangup();
        this.store.update({ error: messageOf(error) || callTexts.acceptFailed });
      }
    } finally {
      if (this.state.info?.callId === callId) this.store.update({ accepting: false });
    }
  }

  private async acceptOnForwardingUnit(session: Session, generation: number, info: CallInfo): Promise<void> {
    const sfu = await this.loadSfu();
    if (!this.isCurrent(generation, info.callId)) return;
    let key: unknown = null;
    const conversation = this.deps.conversation(info.conversationId);
    if (info.group && conversation && (conversation.type === 'secret' || conversation.encrypted === true)) {
      key = await sfu.waitCallKey(info.callId, callKeyWaitMs);
      if (!this.isCurrent(generation, info.callId)) return;
      if (key === null || key === undefined) throw new Error(callTexts.callKeyMissing);
    }
    const join = await sfu.fetchSfuJoin(session.access_token, info.callId, info.conversationId);
    if (!this.isCurrent(generation, info.callId)) return;
    await sfu.joinSfu(join, this.local!, key);
    if (!this.isCurrent(generation, info.callId)) return sfu.leaveSfu();
    this.sfuJoined = true;
    this.closePeer();
    await this.sendAnswer(generation, info.callId, { call_id: info.callId, sfu: true });
    if (this.isCurrent(generation, info.callId)) this.becomeActive(generation, info.callId);
  }

  private async acceptPeerToPeer(session: Session, generation: number, info: CallInfo): Promise<void> {
    const callId = info.callId;
    if (this.servers.length === 0) {
      const ice = await this.deps.fetchIce(session.access_token);
      if (!this.isCurrent(generation, callId)) return;
      this.servers = ice.iceServers;
      this.transportPolicy = ice.transportPolicy;
    }
    const pc = this.pc ?? this.makePeer();
    if (!pc.remoteDescription && info.offerSdp) {
      await pc.setRemoteDescription({ type: 'offer', sdp: rewriteOpus(info.offerSdp) });
      if (!this.isCurrentPeer(generation, callId, pc)) return;
      await this.addQueuedRemote(pc);
      if (!this.isCurrentPeer(generation, callId, pc)) return;
    }
    const answer = await pc.createAnswer();
    if (!this.isCurrentPeer(generation, callId, pc)) return;
    const sdp = rewriteOpus(answer.sdp ?? '');
    await pc.setLocalDescription({ type: 'answer', sdp });
    if (!this.isCurrentPeer(generation, callId, pc)) return;
    await this.sendAnswer(generation, callId, { call_id: callId, sdp });
    if (!this.isCurrentPeer(generation, callId, pc)) return;
    this.becomeActive(generation, callId);
    this.armConnectBound(generation, callId, pc);
    await this.addQueuedRemote(pc);
  }

  /** The answer waits for the socket like the invitation: a call nobody joined is not shown as accepted. */
  private async sendAnswer(generation: number, callId: string, payload: Record<string, unknown>): Promise<void> {
    const sent = await this.deps.sendWhenConnected(this.frame('call.answer', payload), inviteTimeoutMs, () => this.isCurrent(generation, callId));
    if (!sent && this.isCurrent(generation, callId)) throw new Error(callTexts.noConnection);
  }

  private becomeActive(generation: number, callId: string): void {
    if (!this.isCurrent(generation, callId) || this.state.phase === 'active') return;
    this.clearRingBackstop();
    this.deps.ring.once('accept');
    const since = this.deps.now();
    this.elapsedTimer = setInterval(() => this.store.update({ elapsed: Math.floor((this.deps.now() - since) / 1000) }), elapsedEveryMs);
    this.startQuality();
    this.store.update({ phase: 'active' });
  }

  // ---- ending ----

  reject(): void {
    const info = this.state.info;
    if (info) this.sendCallFrame('call.reject', { call_id: info.callId });
    this.tearDown();
    this.deps.ring.once('end');
    this.store.update({ phase: 'idle', info: null, accepting: false, sharing: false });
  }

  hangup(): void {
    const { info, phase } = this.state;
    if (info && phase !== 'idle') this.sendCallFrame('call.hangup', { call_id: info.callId });
    this.tearDown();
    this.deps.ring.once('end');
    this.store.update({ phase: 'idle', info: null, accepting: false, sharing: false, elapsed: 0 });
  }

  /** Releases everything of the current call; the returned generation belongs to whatever comes next. */
  private tearDown(): number {
    this.deps.ring.stopRing();
    this.generation += 1;
    this.prefetch = null;
    if (this.elapsedTimer !== null) clearInterval(this.elapsedTimer);
    if (this.qualityTimer !== null) clearInterval(this.qualityTimer);
    this.elapsedTimer = null;
    this.qualityTimer = null;
    this.clearConnectTimer();
    this.clearRingBackstop();
    this.closePeer();
    if (this.sfuJoined) this.sfu?.leaveSfu();
    this.sfuJoined = false;
    this.screenTrack?.stop();
    this.screenTrack = null;
    this.replacedTrack = null;
    stopStream(this.local);
    stopStream(this.remote);
    this.local = null;
    this.remote = null;
    this.remoteQueue = [];
    this.localQueue = [];
    this.servers = [];
    this.transportPolicy = 'all';
    this.calleeReached = false;
    this.placedByUs = false;
    this.tier = initialTierState();
    this.attachStreams();
    this.localEl = null;
    this.remoteEl = null;
    return this.generation;
  }

  private closePeer(): void {
    const pc = this.pc;
    this.pc = null;
    if (!pc) return;
    pc.onicecandidate = null;
    pc.ontrack = null;
    pc.onconnectionstatechange = null;
    pc.close();
  }

  /** Past the service's own ring time-out a call that still rings is over, whatever became of the frames. */
  private armRingBackstop(generation: number, callId: string): void {
    this.clearRingBackstop();
    this.ringTimer = setTimeout(() => {
      this.ringTimer = null;
      if (this.isCurrent(generation, callId) && this.state.phase !== 'active') this.hangup();
    }, this.deps.ringBackstopMs);
  }

  private clearRingBackstop(): void {
    if (this.ringTimer !== null) clearTimeout(this.ringTimer);
    this.ringTimer = null;
  }

  // ---- media elements ----

  attachEl(localEl: CallMediaElement | null, remoteEl: CallMediaElement | null): void {
    if (localEl !== this.localEl && this.localEl) this.localEl.srcObject = null;
    if (remoteEl !== this.remoteEl && this.remoteEl) this.remoteEl.srcObject = null;
    this.localEl = localEl;
    this.remoteEl = remoteEl;
    this.attachStreams();
  }

  private attachStreams(): void {
    if (this.localEl) playOn(this.localEl, this.local, true);
    if (this.remoteEl) {
      playOn(this.remoteEl, this.remote, false);
      this.routeOutput();
    }
  }

  private routeOutput(): void {
    const id = this.state.selectedAudioOutputId;
    if (!this.deps.outputSelectionSupported || !this.remoteEl?.setSinkId) return;
    void this.remoteEl.setSinkId(id).catch(() => undefined);
  }

  // ---- mute, camera, screen ----

  toggleMute(): void {
    const muted = !this.state.muted;
    for (const track of this.local?.getAudioTracks() ?? []) track.enabled = !muted;
    this.store.update({ muted });
    this.tellSfu((sfu) => sfu.sfuSetMuted(muted));
  }

  toggleCamera(): void {
    const cameraOff = !this.state.cameraOff;
    for (const track of this.local?.getVideoTracks() ?? []) track.enabled = !cameraOff;
    this.store.update({ cameraOff });
    this.tellSfu((sfu) => sfu.sfuSetCamera(cameraOff));
  }

  private tellSfu(act: (sfu: SfuOperations) => void): void {
    const info = this.state.info;
    if (!info?.sfu) return;
    const generation = this.generation;
    void this.loadSfu()
      .then((sfu) => {
        if (generation === this.generation && this.sfuJoined) act(sfu);
      })
      .catch(() => undefined);
  }

  async toggleScreenShare(): Promise<void> {
    const info = this.state.info;
    if (!info) return;
    const generation = this.generation;
    const on = !this.state.sharing;
    try {
      if (info.sfu) {
        const sfu = await this.loadSfu();
        if (generation !== this.generation || !this.sfuJoined) return;
        const sharing = await sfu.sfuSetScreenShare(on);
        if (generation === this.generation) this.store.update({ sharing, error: null });
        return;
      }
      if (on) await this.startSharing(generation);
      else await this.stopSharing();
    } catch (error) {
      if (generation !== this.generation) return;
      if (error instanceof Error && error.name === 'NotAllowedError') return;
      this.store.update({ error: messageOf(error) || callTexts.shareFailed });
    }
  }

  private videoSender(): RTCRtpSender | undefined {
    return this.pc?.getSenders().find((s) => s.track?.kind === 'video' || (s.track !== null && s.track === this.screenTrack));
  }

  private async startSharing(generation: number): Promise<void> {
    const sender = this.videoSender();
    if (!sender) throw new Error(callTexts.shareNeedsVideo);
    if (!this.deps.media.getDisplayMedia) throw new Error(callTexts.shareFailed);
    const display = await this.deps.media.getDisplayMedia({ video: true, audio: false });
    if (generation !== this.generation) return stopStream(display);
    const screen = display.getVideoTracks()[0];
    if (!screen) {
      stopStream(display);
      throw new Error(callTexts.screenNotCaptured);
    }
    const camera = sender.track;
    await sender.replaceTrack(screen);
    if (generation !== this.generation) return screen.stop();
    this.replacedTrack = camera;
    this.screenTrack = screen;
    screen.addEventListener('ended', () => {
      if (this.screenTrack === screen) void this.stopSharing();
    });
    this.store.update({ sharing: true, error: null });
  }

  private async stopSharing(): Promise<void> {
    const screen = this.screenTrack;
    const sender = this.videoSender();
    if (sender) await sender.replaceTrack(this.replacedTrack);
    screen?.stop();
    this.screenTrack = null;
    this.replacedTrack = null;
    this.store.update({ sharing: false, error: null });
  }

  // ---- devices ----

  async refreshDevices(): Promise<void> {
    let devices: MediaDeviceInfo[];
    try {
      devices = await this.deps.media.enumerateDevices();
    } catch {
      return;
    }
    const audioInputs = audioInputsOf(devices);
    const audioOutputs = audioOutputsOf(devices);
    const wanted = this.state.selectedAudioOutputId || (this.deps.prefs.get(audioOutputIdKey) ?? '');
    this.store.update({
      audioInputs,
      audioOutputs,
      selectedAudioOutputId: chooseOutput(audioOutputs, wanted),
      selectedMicId: chooseInput(audioInputs, this.state.selectedMicId),
    });
    this.routeOutput();
  }

  setAudioOutput(deviceId: string): void {
    if (!this.deps.outputSelectionSupported) return;
    this.storePref(audioOutputIdKey, deviceId);
    this.store.update({ selectedAudioOutputId: deviceId });
    this.routeOutput();
  }

  async setMicrophone(deviceId: string): Promise<void> {
    if (deviceId === '' || deviceId === this.state.selectedMicId) return;
    const stream = this.local;
    if (!stream) {
      this.storePref(micIdKey, deviceId);
      this.store.update({ selectedMicId: deviceId });
      return;
    }
    const generation = this.generation;
    const oldTracks = stream.getAudioTracks();
    const oldTrack = oldTracks[0] ?? null;
    let fresh: MediaStream | null = null;
    try {
      fresh = await this.deps.media.getUserMedia({ audio: audioConstraints(deviceId) });
      if (generation !== this.generation || this.local !== stream) return stopStream(fresh);
      const track = fresh.getAudioTracks()[0];
      if (!track) throw new Error(callTexts.micNoAudio);
      track.enabled = oldTrack ? oldTrack.enabled : !this.state.muted;
      let restore: (() => Promise<void>) | null = null;
      if (this.state.info?.sfu) {
        await (await this.loadSfu()).sfuReplaceMicrophone(track);
      } else {
        const sender = this.pc?.getSenders().find((s) => s.track?.kind === 'audio' || (s.track === null && oldTrack !== null));
        if (!sender) throw new Error(callTexts.micNoSender);
        await sender.replaceTrack(track);
        restore = () => sender.replaceTrack(oldTrack);
      }
      try {
        stream.addTrack(track);
      } catch (error) {
        await restore?.().catch(() => undefined);
        throw error;
      }
      for (const old of oldTracks) {
        stream.removeTrack(old);
        old.stop();
      }
      this.storePref(micIdKey, deviceId);
      this.store.update({ selectedMicId: deviceId, error: null });
    } catch (error) {
      stopStream(fresh);
      const message = messageOf(error);
      this.store.update({ error: message ? callTexts.micSwitchFailedPrefix + message : callTexts.micSwitchKept });
    }
  }

  private storePref(key: string, value: string): void {
    if (value === '') this.deps.prefs.remove(key);
    else this.deps.prefs.set(key, value);
  }

  // ---- quality ----

  private startQuality(): void {
    this.tier = initialTierState();
    if (this.state.info?.sfu) return;
    const generation = this.generation;
    this.qualityTimer = setInterval(() => void this.sampleQuality(generation), qualityEveryMs);
  }

  private async sampleQuality(generation: number): Promise<void> {
    const pc = this.pc;
    if (!pc || generation !== this.generation || this.state.phase !== 'active') return;
    let report: RTCStatsReport;
    try {
      report = await pc.getStats();
    } catch {
      return;
    }
    if (pc !== this.pc || generation !== this.generation) return;
    const before = this.tier.tier;
    this.tier = nextTierState(this.tier, readStats(report.values() as Iterable<Record<string, unknown>>));
    if (this.tier.tier !== before) await this.applyTier(pc, this.tier.tier);
  }

  private async applyTier(pc: RTCPeerConnection, index: number): Promise<void> {
    const tier = qualityTiers[index]!;
    const camera = this.screenTrack ? this.replacedTrack : (this.local?.getVideoTracks()[0] ?? null);
    await camera?.applyConstraints({ width: { ideal: tier.width }, height: { ideal: tier.height }, frameRate: { ideal: tier.frameRate, max: tier.frameRate } }).catch(() => undefined);
    for (const sender of pc.getSenders()) {
      const kind = sender.track?.kind;
      if (kind !== 'audio' && kind !== 'video') continue;
      try {
        const parameters = sender.getParameters();
        if (!parameters.encodings || parameters.encodings.length === 0) parameters.encodings = [{}];
        for (const encoding of parameters.encodings) {
          encoding.maxBitrate = kind === 'audio' ? tier.audioBitrate : tier.videoBitrate;
          if (kind === 'video') encoding.maxFramerate = tier.frameRate;
        }
        await sender.setParameters(parameters);
      } catch {
        // A sender that refuses the limits keeps its own.
      }
    }
  }
}
