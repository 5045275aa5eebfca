import { afterEach, describe, expect, it, vi } from 'vitest';
import { callTexts } from './texts';
import { callRig, FakeStream, FakeTrack, frame, outgoing, type Rig, type RigOptions, settle, testSession } from './testing';

afterEach(() => vi.useRealTimers());

const invite = (callId: string, extra: Record<string, unknown> = {}) =>
  frame('call.invite', { call_id: callId, conversation_id: 'conv-1', media: 'video', sdp: 'v=0\r\nm=audio 9 X 111\r\na=rtpmap:111 opus/48000/2\r\n', caller_id: 'u2', caller_name: 'Deniz', ...extra });

/** Places a call and returns its id once the invitation went out. */
async function place(rig: Rig): Promise<string> {
  await rig.calls.startOutgoing(testSession, outgoing);
  return rig.calls.state.info!.callId;
}

/** A placed call the peer answered; the connection comes up when `connect` is set. */
async function answered(rig: Rig, connect: boolean): Promise<void> {
  const id = await place(rig);
  rig.calls.onSignal(frame('call.answer', { call_id: id, sdp: 'v=0\r\n' }));
  await settle();
  if (connect) rig.peers[0]!.setState('connected');
}

type Step = (rig: Rig, id: () => string) => unknown;

const placed: Step = async (rig) => void (await place(rig));
const rung: Step = (rig) => rig.calls.onSignal(invite('in-1'));
const from =
  (type: string, extra: Record<string, unknown> = {}): Step =>
  (rig, id) =>
    rig.calls.onSignal(frame(type, { call_id: id(), ...extra }));

describe('call lifecycle as frame sequences', () => {
  const cases: [string, Step[], string, string[], string | null][] = [
    ['placing sends the invitation', [placed], 'outgoing', ['call.invite'], null],
    ['an answer makes it active', [placed, from('call.answer', { sdp: 'v=0\r\n' })], 'active', ['call.invite'], null],
    ['a rejection ends it', [placed, from('call.reject')], 'idle', ['call.invite'], null],
    ['busy ends it with the busy text', [placed, from('call.busy')], 'idle', ['call.invite'], callTexts.busy],
    ['the peer hanging up ends it', [placed, from('call.answer', { sdp: 'v=0\r\n' }), from('call.hangup')], 'idle', ['call.invite'], null],
    ['our hang-up tells the peer', [placed, (rig) => rig.calls.hangup()], 'idle', ['call.invite', 'call.hangup'], null],
    ['a frame of another call changes nothing', [placed, (rig) => rig.calls.onSignal(frame('call.reject', { call_id: 'other' }))], 'outgoing', ['call.invite'], null],
    ['an invitation rings', [rung], 'incoming', [], null],
    ['accepting answers', [rung, (rig) => rig.calls.accept(testSession)], 'active', ['call.answer'], null],
    ['declining rejects', [rung, (rig) => rig.calls.reject()], 'idle', ['call.reject'], null],
    ['the caller giving up ends the ringing', [rung, (rig) => rig.calls.onSignal(frame('call.hangup', { call_id: 'in-1' }))], 'idle', [], null],
    ['a second invitation while active is refused', [placed, from('call.answer', { sdp: 'v=0\r\n' }), (rig) => rig.calls.onSignal(invite('in-2'))], 'active', ['call.invite', 'call.reject'], null],
    ['a repeat of the ringing invitation is ignored', [rung, rung], 'incoming', [], null],
    ['a different invitation replaces the ringing one', [rung, (rig) => rig.calls.onSignal(invite('in-2'))], 'incoming', ['call.reject'], null],
    ['placing a call during another hangs that one up', [placed, placed], 'outgoing', ['call.invite', 'call.hangup', 'call.invite'], null],
  ];
  it.each(cases)('%s', async (_name, steps, phase, sentTypes, error) => {
    const rig = callRig();
    let firstId = '';
    for (const step of steps) {
      await step(rig, () => firstId);
      firstId ||= rig.calls.state.info?.callId ?? '';
      await settle();
    }
    expect(rig.calls.state.phase).toBe(phase);
    expect(rig.sentTypes()).toEqual(sentTypes);
    expect(rig.calls.state.error).toBe(error);
  });

  it('an invitation takes the caller, notifies the host and rings', () => {
    const rig = callRig();
    rig.calls.onSignal(invite('in-1', { media: 'audio', caller_name: '' }));
    expect(rig.calls.state.info).toMatchObject({ callId: 'in-1', media: 'audio', peerName: 'Tavu', peerId: 'u2', peerColor: '#00A884', sfu: false, group: false });
    expect(rig.notices).toEqual([['Tavu', 'Sesli arama']]);
    expect(rig.rings.at(-1)).toBe('incoming');
  });

  it('the sent invitation carries the rewritten offer, the call id as frame id and no group flag', async () => {
    const rig = callRig();
    const id = await place(rig);
    const [sent] = rig.sent;
    expect(sent).toMatchObject({ v: 1, type: 'call.invite', id, payload: { call_id: id, conversation_id: 'conv-1', media: 'video', sfu: false } });
    expect(sent!.payload).not.toHaveProperty('group');
    expect((sent!.payload as { sdp: string }).sdp).toContain('a=fmtp:111 minptime=10;useinbandfec=1');
  });

  it('the relay-only policy of the service reaches the peer connection', async () => {
    const rig = callRig();
    await place(rig);
    expect(rig.peers[0]!.config).toMatchObject({ iceTransportPolicy: 'relay', iceCandidatePoolSize: 2 });
  });

  it('a closed connection ends the placed call with the no-connection text', async () => {
    const rig = callRig({ connected: false });
    await rig.calls.startOutgoing(testSession, outgoing);
    expect(rig.calls.state).toMatchObject({ phase: 'idle', error: callTexts.noConnection });
    expect(rig.streams[0]!.tracks.every((t) => t.stopped)).toBe(true);
  });

  it('refused media ends the call with the permission text', async () => {
    const denied = Object.assign(new Error(''), { name: 'NotAllowedError' });
    const rig = callRig({ getUserMedia: () => Promise.reject(denied) });
    await rig.calls.startOutgoing(testSession, outgoing);
    expect(rig.calls.state).toMatchObject({ phase: 'idle', error: callTexts.permissionNeeded });
  });

  it('the stored microphone is asked for first, any microphone after a failure', async () => {
    const asked: MediaStreamConstraints[] = [];
    const rig = callRig({
      prefs: { 'tavu.micId': 'mic-9' },
      getUserMedia: async (constraints) => {
        asked.push(constraints);
        if (asked.length === 1) throw new Error('gone');
        return new FakeStream([new FakeTrack('audio')]);
      },
    });
    await place(rig);
    expect((asked[0]!.audio as MediaTrackConstraints).deviceId).toEqual({ exact: 'mic-9' });
    expect(asked[1]!.audio).not.toHaveProperty('deviceId');
    expect(rig.calls.state.phase).toBe('outgoing');
  });
});

describe('repairs of the call flow', () => {
  it('an invitation arriving while accepting is refused and the accepted call is kept', async () => {
    const rig = callRig({ holdMedia: true });
    rig.calls.onSignal(invite('in-1'));
    const accepting = rig.calls.accept(testSession);
    await settle();
    rig.calls.onSignal(invite('in-2'));
    rig.releaseMedia!();
    await accepting;
    expect(rig.sent.map((f) => [f.type, (f.payload as { call_id: string }).call_id])).toEqual([
      ['call.reject', 'in-2'],
      ['call.answer', 'in-1'],
    ]);
    expect(rig.calls.state).toMatchObject({ phase: 'active', info: { callId: 'in-1' } });
  });

  it('an answer reaching a device that did not place the call is ignored', async () => {
    const rig = callRig();
    rig.calls.onSignal(invite('in-1'));
    rig.calls.onSignal(frame('call.answer', { call_id: 'in-1', sdp: 'v=0\r\n' }));
    await settle();
    expect(rig.calls.state.phase).toBe('incoming');
  });

  it('an answer that cannot be sent fails the accept instead of showing a call nobody joined', async () => {
    const rig = callRig({ connected: false });
    rig.calls.onSignal(invite('in-1'));
    await rig.calls.accept(testSession);
    expect(rig.calls.state).toMatchObject({ phase: 'idle', accepting: false, error: callTexts.noConnection });
  });

  it.each([
    ['fails', (rig: Rig) => rig.peers[0]!.setState('failed')],
    ['never connects', () => vi.advanceTimersByTime(30_000)],
  ])('a peer connection that %s ends the call and tells the peer', async (_name, fault) => {
    vi.useFakeTimers();
    const rig = callRig();
    await answered(rig, false);
    expect(rig.calls.state.phase).toBe('active');
    fault(rig);
    expect(rig.calls.state).toMatchObject({ phase: 'idle', error: callTexts.connectFailed });
    expect(rig.sentTypes().at(-1)).toBe('call.hangup');
  });

  it('a connection that connects in time stays up past the bound', async () => {
    vi.useFakeTimers();
    const rig = callRig();
    await answered(rig, true);
    vi.advanceTimersByTime(31_000);
    expect(rig.calls.state.phase).toBe('active');
    rig.calls.hangup();
  });

  it('an error frame naming the placed call ends it with its text; other errors are not claimed', async () => {
    const rig = callRig();
    const id = await place(rig);
    const other = frame('error', { message: 'Yasak' }, 'msg-1');
    expect(rig.calls.claimsError(other)).toBe(false);
    rig.calls.onError(other);
    expect(rig.calls.state.phase).toBe('outgoing');
    const refusal = frame('error', { code: 'forbidden', message: 'Bu kişiyi arayamazsın' }, id);
    expect(rig.calls.claimsError(refusal)).toBe(true);
    rig.calls.onError(refusal);
    expect(rig.calls.state).toMatchObject({ phase: 'idle', error: 'Bu kişiyi arayamazsın' });
  });

  it.each([
    ['placed', (rig: Rig) => place(rig)],
    ['received', (rig: Rig) => rig.calls.onSignal(invite('in-1'))],
  ])('a %s call still ringing past the backstop ends', async (_name, begin) => {
    vi.useFakeTimers();
    const rig = callRig();
    await begin(rig);
    vi.advanceTimersByTime(74_000);
    expect(rig.calls.state.phase).not.toBe('idle');
    vi.advanceTimersByTime(1_000);
    expect(rig.calls.state.phase).toBe('idle');
  });
});

describe('candidates', () => {
  it('local candidates wait for the callee to be reached and then go out in order', async () => {
    const rig = callRig();
    const id = await place(rig);
    const peer = rig.peers[0]!;
    peer.gather('c1');
    peer.gather('c2', '1', 1);
    expect(rig.sentTypes()).toEqual(['call.invite']);
    rig.calls.onSignal(frame('call.ringing', { call_id: id }));
    peer.gather('c3');
    expect(rig.sent.slice(1).map((f) => f.payload)).toEqual([
      { call_id: id, candidate: 'c1', sdp_mid: '0', sdp_mline_index: 0 },
      { call_id: id, candidate: 'c2', sdp_mid: '1', sdp_mline_index: 1 },
      { call_id: id, candidate: 'c3', sdp_mid: '0', sdp_mline_index: 0 },
    ]);
  });

  it('an answer also releases the queued candidates', async () => {
    const rig = callRig();
    const id = await place(rig);
    rig.peers[0]!.gather('c1');
    rig.calls.onSignal(frame('call.answer', { call_id: id, sdp: 'v=0\r\n' }));
    expect(rig.sentTypes()).toEqual(['call.invite', 'call.ice']);
  });

  it('the callee sends its candidates at once', async () => {
    const rig = callRig();
    rig.calls.onSignal(invite('in-1'));
    await rig.calls.accept(testSession);
    rig.peers[0]!.gather('c9');
    expect(rig.sentTypes()).toEqual(['call.answer', 'call.ice']);
  });

  it('remote candidates before the description are added right after it, in order, skipping failures', async () => {
    const rig = callRig({ badCandidates: ['bad'] });
    rig.calls.onSignal(invite('in-1'));
    for (const [candidate, index] of [['r1', 0], ['bad', 0], ['r2', undefined]] as const) {
      rig.calls.onSignal(frame('call.ice', { call_id: 'in-1', candidate, sdp_mid: '0', ...(index === undefined ? {} : { sdp_mline_index: index }) }));
    }
    rig.calls.onSignal(frame('call.ice', { call_id: 'other', candidate: 'x', sdp_mid: '0' }));
    await rig.calls.accept(testSession);
    expect(rig.peers[0]!.added).toEqual([
      { candidate: 'r1', sdpMid: '0', sdpMLineIndex: 0 },
      { candidate: 'r2', sdpMid: '0', sdpMLineIndex: 0 },
    ]);
    rig.calls.onSignal(frame('call.ice', { call_id: 'in-1', candidate: 'r3', sdp_mid: '0', sdp_mline_index: 0 }));
    await settle();
    expect(rig.peers[0]!.added.map((c) => c.candidate)).toEqual(['r1', 'r2', 'r3']);
  });
});

describe('tear-down', () => {
  it('hanging up while the camera is being acquired stops the stream that arrives afterwards', async () => {
    const rig = callRig({ holdMedia: true });
    const placing = rig.calls.startOutgoing(testSession, outgoing);
    await settle();
    rig.calls.hangup();
    rig.releaseMedia!();
    await placing;
    expect(rig.streams[0]!.tracks.map((t) => t.stopped)).toEqual([true, true]);
    expect(rig.peers).toHaveLength(0);
    expect(rig.sentTypes()).toEqual(['call.hangup']);
  });

  it('ending a call stops every track, closes the connection and plays the end sound', async () => {
    const rig = callRig();
    await place(rig);
    rig.calls.hangup();
    expect(rig.streams[0]!.tracks.every((t) => t.stopped)).toBe(true);
    expect(rig.peers[0]!.closed).toBe(true);
    expect(rig.rings.at(-1)).toBe('end');
    expect(rig.calls.state).toMatchObject({ phase: 'idle', info: null, elapsed: 0 });
  });

  it('the elapsed time counts whole seconds from the answer', async () => {
    vi.useFakeTimers();
    const rig = callRig();
    await answered(rig, true);
    vi.advanceTimersByTime(75_400);
    expect(rig.calls.state.elapsed).toBe(75);
    expect(rig.rings).toContain('accept');
    rig.calls.hangup();
  });
});

describe('mute, camera and screen', () => {
  it('mute and camera flip their tracks', async () => {
    const rig = callRig();
    await place(rig);
    const [audio, video] = rig.streams[0]!.tracks;
    rig.calls.toggleMute();
    rig.calls.toggleCamera();
    expect([audio!.enabled, video!.enabled, rig.calls.state.muted, rig.calls.state.cameraOff]).toEqual([false, false, true, true]);
    rig.calls.toggleMute();
    expect(audio!.enabled).toBe(true);
  });

  const screen = () => new FakeStream([new FakeTrack('video', 'screen')]);
  const cancelled = () => Promise.reject(Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' }));

  it.each<[string, () => Promise<FakeStream>, boolean, string | null]>([
    ['a cancelled picker changes nothing and shows nothing', cancelled, false, null],
    ['a capture without video fails with its text', async () => new FakeStream([]), false, callTexts.screenNotCaptured],
    ['another failure shows its message', () => Promise.reject(new Error('busy device')), false, 'busy device'],
    ['a capture replaces the camera', async () => screen(), true, null],
  ])('%s', async (_name, getDisplayMedia, sharing, error) => {
    const rig = callRig({ getDisplayMedia });
    await place(rig);
    await rig.calls.toggleScreenShare();
    expect(rig.calls.state).toMatchObject({ sharing, error });
    const videoSender = rig.peers[0]!.senders.find((s) => s.track?.kind === 'video');
    expect(videoSender!.track!.id === 'screen').toBe(sharing);
  });

  it('stopping the capture from the platform puts the camera back', async () => {
    const capture = screen();
    const rig = callRig({ getDisplayMedia: async () => capture });
    await place(rig);
    const camera = rig.streams[0]!.getVideoTracks()[0]!;
    await rig.calls.toggleScreenShare();
    capture.tracks[0]!.end();
    await settle();
    expect(rig.calls.state.sharing).toBe(false);
    expect(rig.peers[0]!.senders.find((s) => s.track?.kind === 'video')!.track).toBe(camera);
  });

  it('a voice call cannot share the screen', async () => {
    const rig = callRig({ getDisplayMedia: async () => screen() });
    await rig.calls.startOutgoing(testSession, { ...outgoing, media: 'audio' });
    await rig.calls.toggleScreenShare();
    expect(rig.calls.state).toMatchObject({ sharing: false, error: callTexts.shareNeedsVideo });
  });
});

describe('devices', () => {
  const device = (kind: MediaDeviceKind, deviceId: string, label = '') => ({ kind, deviceId, label, groupId: '' });

  it('lists microphones by label or number and speakers without repeats, choosing the stored speaker', async () => {
    const rig = callRig({ devices: [device('audioinput', 'm1'), device('audioinput', 'm2', 'USB'), device('audiooutput', 'default'), device('audiooutput', 's2', 'Hoparlör'), device('audiooutput', 's2', 'Hoparlör'), device('videoinput', 'cam')], prefs: { 'tavu.audioOutputId': 's2' } });
    await rig.calls.refreshDevices();
    expect(rig.calls.state).toMatchObject({
      audioInputs: [
        { deviceId: 'm1', label: 'Mikrofon 1' },
        { deviceId: 'm2', label: 'USB' },
      ],
      audioOutputs: [
        { deviceId: 'default', label: '' },
        { deviceId: 's2', label: 'Hoparlör' },
      ],
      selectedAudioOutputId: 's2',
      selectedMicId: 'm1',
    });
  });

  it('without a call a microphone choice is only stored; an empty one removes nothing', async () => {
    const rig = callRig();
    await rig.calls.setMicrophone('m2');
    await rig.calls.setMicrophone('');
    expect(rig.prefs.get('tavu.micId')).toBe('m2');
    expect(rig.calls.state.selectedMicId).toBe('m2');
  });

  const switchCases: [string, Partial<RigOptions>, ((rig: Rig) => void) | null, string | null, string][] = [
    ['a working switch replaces the sent track', {}, null, null, 'm2'],
    ['a microphone that gives no sound', { getUserMedia: async (c) => new FakeStream(c.video ? [new FakeTrack('audio'), new FakeTrack('video')] : []) }, null, 'Mikrofon değiştirilemedi: Seçilen mikrofondan ses alınamadı', ''],
    ['a sender that refuses the track', {}, (rig) => void (rig.peers[0]!.senders[0]!.refuseReplace = true), 'Mikrofon değiştirilemedi: replace refused', ''],
    ['a failure without a message keeps the old microphone', {}, (rig) => void (rig.peers[0]!.senders[0]!.replaceTrack = () => Promise.reject(new Error(''))), callTexts.micSwitchKept, ''],
  ];
  it.each(switchCases)('%s', async (_name, options, prepare, error, stored) => {
    const rig = callRig(options);
    await place(rig);
    const oldAudio = rig.calls.localStream()!.getAudioTracks()[0] as unknown as FakeTrack;
    oldAudio.enabled = false;
    prepare?.(rig);
    await rig.calls.setMicrophone('m2');
    expect(rig.calls.state.error).toBe(error);
    expect(rig.prefs.get('tavu.micId') ?? '').toBe(stored);
    const audio = rig.calls.localStream()!.getAudioTracks() as unknown as FakeTrack[];
    if (error === null) {
      expect(oldAudio.stopped).toBe(true);
      expect(audio).toHaveLength(1);
      expect(audio[0]).not.toBe(oldAudio);
      expect(audio[0]!.enabled).toBe(false);
      expect(rig.peers[0]!.senders[0]!.track).toBe(audio[0]);
    } else {
      expect(audio).toEqual([oldAudio]);
      expect(oldAudio.stopped).toBe(false);
    }
  });
});
