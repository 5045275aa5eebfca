/** A participant of a forwarding-unit call, as the call screen shows it. */
export interface RemoteParticipant {
  id: string;
  name: string;
  stream: MediaStream;
}

/** What a room join needs: the unit's address and this participant's token. */
export interface SfuJoin {
  url: string;
  token: string;
}

/**
 * The forwarding-unit session the controller drives. It is loaded the first time a call takes
 * that route, so pages that never do load nothing of it.
 */
export interface SfuOperations {
  fetchSfuJoin(accessToken: string, callId: string, conversationId: string): Promise<SfuJoin>;
  joinSfu(join: SfuJoin, stream: MediaStream, callKey: unknown): Promise<void>;
  leaveSfu(): void;
  sfuSetMuted(muted: boolean): void;
  sfuSetCamera(off: boolean): void;
  /** Switches screen sharing; resolves to the new state. */
  sfuSetScreenShare(on: boolean): Promise<boolean>;
  sfuReplaceMicrophone(track: MediaStreamTrack): Promise<void>;
  sfuRemotes(): RemoteParticipant[];
  /** Makes and caches the key of an encrypted group call; the content goes to the conversation. */
  makeCallKey(callId: string): Promise<{ key: unknown; content: string }>;
  /** The cached or arriving key of a call; null after `timeoutMs`. */
  waitCallKey(callId: string, timeoutMs: number): Promise<unknown>;
}
