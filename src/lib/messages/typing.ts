import type { Frame } from '../realtime/frame';
import { newFrameId } from '../realtime/frameId';

export const typingStopMs = 2_500;
export const typingShownMs = 4_000;

/** The conversation this user is announced as typing in: announced once, stopped after a pause. */
export class OutgoingTyping {
  private announced: string | null = null;
  private stopTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly send: (frame: Frame) => void) {}

  set(on: boolean, conversationId: string): void {
    if (on && this.announced === conversationId) return this.restartStop(conversationId);
    if (on && this.announced !== null) this.notice(this.announced, false);
    if (on) this.announced = conversationId;
    else if (this.announced === conversationId) this.announced = null;
    this.notice(conversationId, on);
    if (on) this.restartStop(conversationId);
    else if (this.announced === null) this.cancel();
  }

  /** Forgets the announcement without telling anyone (the connection is going away). */
  clear(): void {
    this.announced = null;
    this.cancel();
  }

  private restartStop(conversationId: string): void {
    this.cancel();
    this.stopTimer = setTimeout(() => {
      this.stopTimer = null;
      if (this.announced !== conversationId) return;
      this.announced = null;
      this.notice(conversationId, false);
    }, typingStopMs);
  }

  private cancel(): void {
    if (this.stopTimer !== null) clearTimeout(this.stopTimer);
    this.stopTimer = null;
  }

  private notice(conversationId: string, on: boolean): void {
    this.send({ v: 1, type: 'typing', id: newFrameId(), payload: { conversation_id: conversationId, on } });
  }
}
