import { afterEach, describe, expect, it } from 'vitest';
import type { Frame } from '../realtime/frame';
import type { Session } from '../session/record';
import { CallController, type CallDeps } from './controller';
import { callEmojis } from './emojis';
import { qualityTiers } from './quality';

// Two controllers in one page on real peer connections; the frames between them pass through a
// small relay that plays the service's part (ringing once the callee has the invitation).

const session = (id: string) => ({ access_token: id, refresh_token: '', device_id: `${id}-dev`, user: { id, username: id } }) as unknown as Session;

async function waitFor(check: () => boolean, what: string, ms = 15_000): Promise<void> {
  const until = Date.now() + ms;
  while (!check()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function sides() {
  const log: string[] = [];
  const controllers: Record<'a' | 'b', CallController> = {} as never;
  const relay = (from: 'a' | 'b', frame: Frame) => {
    const to = from === 'a' ? 'b' : 'a';
    log.push(`${from}>${frame.type}`);
    const payload = frame.type === 'call.invite' ? { ...(frame.payload as object), caller_id: 'a', caller_name: 'Ayla' } : frame.payload;
    setTimeout(() => {
      controllers[to].onSignal({ ...frame, payload });
      if (frame.type === 'call.invite') controllers[from].onSignal({ v: 1, type: 'call.ringing', payload: { call_id: frame.id } });
    }, 0);
    return true;
  };
  const deps = (name: 'a' | 'b'): CallDeps => ({
    send: (frame) => relay(name, frame),
    sendWhenConnected: async (frame) => relay(name, frame),
    fetchIce: async () => ({ iceServers: [], sfuUrl: '', transportPolicy: 'all' }),
    media: navigator.mediaDevices,
    makePeerConnection: (config) => new RTCPeerConnection(config),
    audioCodecs: () => RTCRtpSender.getCapabilities('audio')?.codecs ?? null,
    streamOf: (track) => new MediaStream([track]),
    ring: { ring: () => undefined, stopRing: () => undefined, once: () => undefined },
    notify: () => undefined,
    prefs: { get: () => null, set: () => undefined, remove: () => undefined },
    conversation: () => ({ type: 'secret' }),
    sendCallKey: async () => undefined,
    loadSfu: () => Promise.reject(new Error('no forwarding unit here')),
    newCallId: () => crypto.randomUUID(),
    session: () => session(name),
    outputSelectionSupported: false,
    now: Date.now,
    connectBoundMs: 20_000,
    ringBackstopMs: 60_000,
  });
  controllers.a = new CallController(deps('a'));
  controllers.b = new CallController(deps('b'));
  return { ...controllers, log };
}

let open: ReturnType<typeof sides> | null = null;
afterEach(() => {
  open?.a.hangup();
  open?.b.hangup();
  open = null;
});

async function connectedCall() {
  const call = sides();
  open = call;
  await call.a.startOutgoing(session('a'), { conversationId: 'c1', media: 'video', peerId: 'b', peerName: 'Deniz', peerColor: '', group: false });
  await waitFor(() => call.b.state.phase === 'incoming', 'the invitation');
  await call.b.accept(session('b'));
  await waitFor(() => call.a.state.phase === 'active' && call.b.state.phase === 'active', 'both sides active');
  await waitFor(() => [call.a, call.b].every((c) => (c.remoteStream()?.getTracks().length ?? 0) === 2), 'remote tracks on both sides');
  return call;
}

async function inboundBytes(controller: CallController): Promise<number> {
  const pc = (controller as unknown as { pc: RTCPeerConnection | null }).pc;
  let bytes = 0;
  for (const entry of (await pc!.getStats()).values()) if (entry.type === 'inbound-rtp') bytes += entry.bytesReceived ?? 0;
  return bytes;
}

function opusParameters(sdp: string): string[] {
  const type = /a=rtpmap:(\d+) opus\//i.exec(sdp)?.[1];
  const line = sdp.split('\r\n').find((l) => l.startsWith(`a=fmtp:${type} `));
  return (line?.slice(line.indexOf(' ') + 1).split(';') ?? []).sort();
}

describe('calls on real peer connections', () => {
  it('connect through the frames, carry media both ways and show the same symbols on both sides', async () => {
    const call = await connectedCall();
    expect(call.log[0]).toBe('a>call.invite');
    expect(call.log.filter((l) => l.endsWith('.answer'))).toEqual(['b>call.answer']);
    await waitFor(() => call.log.includes('a>call.ice') && call.log.includes('b>call.ice'), 'candidates both ways');
    const [a0, b0] = [await inboundBytes(call.a), await inboundBytes(call.b)];
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    expect(await inboundBytes(call.a)).toBeGreaterThan(a0);
    expect(await inboundBytes(call.b)).toBeGreaterThan(b0);
    const sdpA = call.a.sdpTexts()!;
    const sdpB = call.b.sdpTexts()!;
    // The browser re-serialises the parameters in its own order; both ends applied the rewrite.
    const wanted = ['cbr=0', 'maxaveragebitrate=48000', 'minptime=10', 'sprop-stereo=0', 'stereo=0', 'usedtx=1', 'useinbandfec=1'];
    for (const sdp of [sdpA.local, sdpA.remote, sdpB.local]) expect(opusParameters(sdp)).toEqual(wanted);
    const emojis = callEmojis(sdpA.local, sdpA.remote);
    expect(emojis).toHaveLength(6);
    expect(callEmojis(sdpB.local, sdpB.remote)).toEqual(emojis);
    call.b.hangup();
    await waitFor(() => call.a.state.phase === 'idle', 'the hang-up to arrive');
    expect(call.a.localStream()).toBeNull();
  }, 40_000);

  it('a clean loopback path raises the quality tier and the senders follow it', async () => {
    const call = await connectedCall();
    expect(call.a.qualityTier()).toBe(2);
    await waitFor(() => call.a.qualityTier() >= 3, 'a higher tier', 20_000);
    const pc = (call.a as unknown as { pc: RTCPeerConnection }).pc;
    const tier = qualityTiers[call.a.qualityTier()]!;
    await waitFor(() => pc.getSenders().some((s) => s.track?.kind === 'video' && s.getParameters().encodings[0]?.maxBitrate !== undefined), 'the sender limits');
    const limits = pc.getSenders().map((s) => [s.track?.kind, s.getParameters().encodings[0]?.maxBitrate]);
    expect(limits).toEqual(expect.arrayContaining([['audio', tier.audioBitrate], ['video', tier.videoBitrate]]));
  }, 40_000);
});
