/** Where a call stands; there is no separate connecting phase (accepting shows it). */
export type CallPhase = 'idle' | 'outgoing' | 'incoming' | 'active';

export type CallMedia = 'audio' | 'video';

export interface CallInfo {
  callId: string;
  conversationId: string;
  media: CallMedia;
  peerId: string;
  peerName: string;
  peerColor: string;
  /** The call runs through the forwarding unit. */
  sfu: boolean;
  group: boolean;
  /** The caller's offer (incoming calls only); empty when none. */
  offerSdp?: string;
}

export interface DeviceEntry {
  deviceId: string;
  label: string;
}

export interface CallState {
  phase: CallPhase;
  info: CallInfo | null;
  accepting: boolean;
  muted: boolean;
  cameraOff: boolean;
  sharing: boolean;
  /** Whole seconds since the call became active. */
  elapsed: number;
  /** Stays after the call ended until the next call clears it. */
  error: string | null;
  audioInputs: DeviceEntry[];
  selectedMicId: string;
  audioOutputs: DeviceEntry[];
  selectedAudioOutputId: string;
  outputSelectionSupported: boolean;
}

/** What a caller hands over to place a call. */
export interface OutgoingCall {
  conversationId: string;
  media: CallMedia;
  peerId: string;
  peerName: string;
  peerColor: string;
  group: boolean;
}

export const defaultPeerColor = '#00A884';

export function idleCallState(selectedMicId = '', selectedAudioOutputId = '', outputSelectionSupported = false): CallState {
  return {
    phase: 'idle',
    info: null,
    accepting: false,
    muted: false,
    cameraOff: false,
    sharing: false,
    elapsed: 0,
    error: null,
    audioInputs: [],
    selectedMicId,
    audioOutputs: [],
    selectedAudioOutputId,
    outputSelectionSupported,
  };
}

/** A call is shown while the phase is not idle and a call is held. */
export function callShown(state: CallState): boolean {
  return state.phase !== 'idle' && state.info !== null;
}
