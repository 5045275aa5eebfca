import { describe, expect, it } from 'vitest';
import { usesForwardingUnit } from './route';
import { callRig, frame, outgoing, relayIce, settle, testSession } from './testing';
import { callTexts } from './texts';

describe('media route', () => {
  it.each([
    ['secret one-to-one stays peer to peer even with a unit', { group: false, conversationType: 'secret', sfuUrl: 'wss://unit' }, false],
    ['cloud one-to-one takes the unit when there is one', { group: false, conversationType: 'direct', sfuUrl: 'wss://unit' }, true],
    ['cloud one-to-one without a unit is peer to peer', { group: false, conversationType: 'direct', sfuUrl: '' }, false],
    ['a group call takes the unit', { group: true, conversationType: 'group', sfuUrl: 'wss://unit' }, true],
  ])('%s', (_name, input, expected) => {
    expect(usesForwardingUnit(input)).toBe(expected);
  });

  it('a group call without a unit cannot be placed', () => {
    expect(() => usesForwardingUnit({ group: true, conversationType: 'group', sfuUrl: '' })).toThrow(callTexts.groupNeedsSfu);
  });

  it('the placed call records its route in the invitation', async () => {
    const rig = callRig({ ice: { ...relayIce, sfuUrl: 'wss://unit' }, conversationType: 'secret' });
    await rig.calls.startOutgoing(testSession, outgoing);
    expect(rig.sent[0]!.payload).toMatchObject({ sfu: false });
  });

  it.each([
    ['a callee without a unit falls back to peer to peer and answers with SDP', '', false, 'sdp'],
    ['a callee with a unit keeps the route', 'wss://unit', true, null],
  ])('%s', async (_name, sfuUrl, sfu, answerField) => {
    const joined: string[] = [];
    const unit = {
      fetchSfuJoin: async () => ({ url: sfuUrl, token: 't' }),
      joinSfu: async () => void joined.push('join'),
      leaveSfu: () => void joined.push('leave'),
    };
    const rig = callRig({ ice: { ...relayIce, sfuUrl }, sfu: unit as never });
    rig.calls.onSignal(frame('call.invite', { call_id: 'in-1', conversation_id: 'c', media: 'audio', sdp: 'v=0\r\n', sfu: true, caller_id: 'u2', caller_name: 'D' }));
    await rig.calls.accept(testSession);
    expect(rig.calls.state.info?.sfu).toBe(sfu);
    expect(rig.calls.state.phase).toBe('active');
    const answer = rig.sent.find((f) => f.type === 'call.answer')!.payload as Record<string, unknown>;
    if (answerField) expect(answer).toHaveProperty(answerField);
    else expect(answer).toEqual({ call_id: 'in-1', sfu: true });
    expect(joined).toEqual(sfu ? ['join'] : []);
  });

  const unit = () => ({
    fetchSfuJoin: async () => ({ url: 'wss://unit', token: 't' }),
    joinSfu: async () => undefined,
    leaveSfu: () => undefined,
    waitCallKey: async () => 'key',
  });
  const groupInvite = frame('call.invite', { call_id: 'g-1', conversation_id: 'g', media: 'audio', sdp: '', sfu: true, group: true, caller_id: 'u2', caller_name: 'Grup' });

  it.each([
    ['another member leaving is ignored', { reason: 'left', user_id: 'u3' }, 'active'],
    ['our own leave ends it', { reason: 'left', user_id: 'me' }, 'idle'],
    ['another reason ends it', { reason: 'ended', user_id: 'u3' }, 'idle'],
    ['a leave without a user ends it', { reason: 'left' }, 'idle'],
  ])('group call hang-up: %s', async (_name, extra, phase) => {
    const rig = callRig({ ice: { ...relayIce, sfuUrl: 'wss://unit' }, sfu: unit() as never, conversationType: 'group' });
    rig.calls.onSignal(groupInvite);
    await rig.calls.accept(testSession);
    expect(rig.calls.state.phase).toBe('active');
    rig.calls.onSignal(frame('call.hangup', { call_id: 'g-1', ...extra }));
    expect(rig.calls.state.phase).toBe(phase);
  });

  it('a group invitation while the service names no unit shows the error', async () => {
    const rig = callRig({ ice: relayIce, sfu: unit() as never });
    rig.calls.onSignal(groupInvite);
    await settle();
    expect(rig.calls.state).toMatchObject({ phase: 'incoming', error: callTexts.groupNeedsSfu, info: { sfu: true, group: true } });
  });
});
