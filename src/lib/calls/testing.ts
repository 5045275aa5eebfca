import type { Frame } from '../realtime/frame';
import type { Session } from '../session/record';
import { type CallDeps, CallController } from './controller';
import type { IceConfig } from './ice';
import type { SfuOperations } from './sfu';

/** Doubles of the platform's media and peer connection for the controller's tests. */
export class FakeTrack {
  enabled = true;
  stopped = false;
  readonly constraints: MediaTrackConstraints[] = [];
  private readonly ended: (() => void)[] = [];
  refuseConstraints = 0;

  constructor(
    readonly kind: 'audio' | 'video',
    readonly id = `${kind}-${Math.random().toString(36).slice(2, 8)}`,
  ) {}

  stop(): void {
    this.stopped = true;
  }

  async applyConstraints(constraints: MediaTrackConstraints): Promise<void> {
    if (this.refuseConstraints > 0) {
      this.refuseConstraints -= 1;
      throw new Error('refused');
    }
    this.constraints.push(constraints);
  }

  addEventListener(type: string, listener: () => void): void {
    if (type === 'ended') this.ended.push(listener);
  }

  /** The user stopped the capture from the platform's own control. */
  end(): void {
    this.stopped = true;
    for (const listener of this.ended) listener();
  }
}

export class FakeStream {
  constructor(readonly tracks: FakeTrack[]) {}
  getTracks = () => [...this.tracks];
  getAudioTracks = () => this.tracks.filter((t) => t.kind === 'audio');
  getVideoTracks = () => this.tracks.filter((t) => t.kind === 'video');
  addTrack = (track: FakeTrack) => void this.tracks.push(track);
  removeTrack = (track: FakeTrack) => void this.tracks.splice(this.tracks.indexOf(track), 1);
}

export class FakeSender {
  parameters: RTCRtpSendParameters = { encodings: [], transactionId: '', codecs: [], headerExtensions: [], rtcp: {} } as unknown as RTCRtpSendParameters;
  refuseReplace = false;
  constructor(public track: FakeTrack | null) {}
  async replaceTrack(track: FakeTrack | null): Promise<void> {
    if (this.refuseReplace) throw new Error('replace refused');
    this.track = track;
  }
  getParameters = () => structuredClone(this.parameters);
  setParameters = async (parameters: RTCRtpSendParameters) => void (this.parameters = parameters);
}

export class FakePeer {
  localDescription: RTCSessionDescriptionInit | null = null;
  remoteDescription: RTCSessionDescriptionInit | null = null;
  connectionState: RTCPeerConnectionState = 'new';
  closed = false;
  readonly senders: FakeSender[] = [];
  readonly added: RTCIceCandidateInit[] = [];
  readonly badCandidates = new Set<string>();
  stats: Record<string, unknown>[] = [];
  onicecandidate: ((event: { candidate: RTCIceCandidate | null }) => void) | null = null;
  ontrack: ((event: { streams: FakeStream[]; track: FakeTrack }) => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;

  constructor(
    readonly config: RTCConfiguration,
    private readonly sdp: { offer: string; answer: string },
  ) {}

  addTrack(track: FakeTrack): FakeSender {
    const sender = new FakeSender(track);
    this.senders.push(sender);
    return sender;
  }
  getSenders = () => this.senders;
  getTransceivers = () => [];
  createOffer = async () => ({ type: 'offer' as const, sdp: this.sdp.offer });
  createAnswer = async () => ({ type: 'answer' as const, sdp: this.sdp.answer });
  setLocalDescription = async (d: RTCSessionDescriptionInit) => void (this.localDescription = d);
  setRemoteDescription = async (d: RTCSessionDescriptionInit) => void (this.remoteDescription = d);
  async addIceCandidate(init: RTCIceCandidateInit): Promise<void> {
    if (this.badCandidates.has(init.candidate ?? '')) throw new Error('bad candidate');
    this.added.push(init);
  }
  getStats = async () => new Map(this.stats.map((entry, i) => [String(i), entry]));
  close(): void {
    this.closed = true;
  }
  gather(candidate: string, sdpMid = '0', sdpMLineIndex = 0): void {
    this.onicecandidate?.({ candidate: { candidate, sdpMid, sdpMLineIndex } as RTCIceCandidate });
  }
  setState(state: RTCPeerConnectionState): void {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }
}

export const testSession = { access_token: 'token', refresh_token: 'r', device_id: 'dev-a', user: { id: 'me', username: 'me' } } as unknown as Session;

export const relayIce: IceConfig = { iceServers: [{ urls: 'turn:127.0.0.1:3478', username: 'u', credential: 'c' }], sfuUrl: '', transportPolicy: 'relay' };

export interface Rig {
  calls: CallController;
  sent: Frame[];
  peers: FakePeer[];
  streams: FakeStream[];
  rings: string[];
  notices: [string, string][];
  prefs: Map<string, string>;
  deps: CallDeps;
  /** Resolves the pending media request; tests that hold acquisition open set `holdMedia`. */
  releaseMedia: (() => void) | null;
  sentTypes(): string[];
}

export interface RigOptions {
  ice?: IceConfig;
  connected?: boolean;
  holdMedia?: boolean;
  devices?: Partial<MediaDeviceInfo>[];
  conversationType?: string;
  sfu?: SfuOperations;
  getUserMedia?: (constraints: MediaStreamConstraints) => Promise<FakeStream>;
  getDisplayMedia?: () => Promise<FakeStream>;
  /** Stored preferences the controller starts with. */
  prefs?: Record<string, string>;
  /** Candidates every peer connection refuses. */
  badCandidates?: string[];
}

let callNumber = 0;

export function callRig(options: RigOptions = {}): Rig {
  const rig: Rig = {
    sent: [],
    peers: [],
    streams: [],
    rings: [],
    notices: [],
    prefs: new Map(Object.entries(options.prefs ?? {})),
    releaseMedia: null,
    sentTypes: () => rig.sent.map((f) => f.type),
  } as unknown as Rig;
  const defaultMedia = async (constraints: MediaStreamConstraints) => {
    if (options.holdMedia) await new Promise<void>((resolve) => (rig.releaseMedia = resolve));
    const tracks = [new FakeTrack('audio')];
    if (constraints.video) tracks.push(new FakeTrack('video'));
    const stream = new FakeStream(tracks);
    rig.streams.push(stream);
    return stream;
  };
  const getUserMedia = options.getUserMedia ?? defaultMedia;
  const deps: CallDeps = {
    send: (frame) => {
      if (options.connected === false) return false;
      rig.sent.push(frame);
      return true;
    },
    sendWhenConnected: async (frame) => deps.send(frame),
    fetchIce: async () => options.ice ?? relayIce,
    media: {
      getUserMedia: getUserMedia as unknown as MediaDevices['getUserMedia'],
      enumerateDevices: async () => (options.devices ?? []) as MediaDeviceInfo[],
      ...(options.getDisplayMedia ? { getDisplayMedia: options.getDisplayMedia as unknown as MediaDevices['getDisplayMedia'] } : {}),
    },
    makePeerConnection: (config) => {
      const peer = new FakePeer(config, { offer: 'v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\n', answer: 'v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\n' });
      for (const bad of options.badCandidates ?? []) peer.badCandidates.add(bad);
      rig.peers.push(peer);
      return peer as unknown as RTCPeerConnection;
    },
    audioCodecs: () => null,
    streamOf: (track) => new FakeStream([track as unknown as FakeTrack]) as unknown as MediaStream,
    ring: {
      ring: (name) => void rig.rings.push(name),
      stopRing: () => void rig.rings.push('stop'),
      once: (name) => void rig.rings.push(name),
    },
    notify: (title, body) => void rig.notices.push([title, body]),
    prefs: { get: (key) => rig.prefs.get(key) ?? null, set: (key, value) => void rig.prefs.set(key, value), remove: (key) => void rig.prefs.delete(key) },
    conversation: () => ({ type: options.conversationType ?? 'direct' }),
    sendCallKey: async () => undefined,
    loadSfu: async () => {
      if (!options.sfu) throw new Error('no forwarding unit');
      return options.sfu;
    },
    newCallId: () => `call-${++callNumber}`,
    session: () => testSession,
    outputSelectionSupported: true,
    now: () => Date.now(),
    connectBoundMs: 30_000,
    ringBackstopMs: 75_000,
  };
  rig.deps = deps;
  rig.calls = new CallController(deps);
  return rig;
}

/** Lets every pending promise step run. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}

export const outgoing = { conversationId: 'conv-1', media: 'video' as const, peerId: 'peer', peerName: 'Ayla', peerColor: '', group: false };

export function frame(type: string, payload: Record<string, unknown>, id?: string): Frame {
  return id === undefined ? { v: 1, type, payload } : { v: 1, type, id, payload };
}
