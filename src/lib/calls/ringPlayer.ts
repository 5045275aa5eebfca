export type RingName = 'outgoing' | 'incoming' | 'accept' | 'end';

interface Sound {
  file: string;
  volume: number;
  loop: boolean;
}

export const ringSounds: Record<RingName, Sound> = {
  outgoing: { file: '/sounds/outgoing_ring.wav', volume: 0.55, loop: true },
  incoming: { file: '/sounds/incoming_ring.wav', volume: 0.55, loop: true },
  accept: { file: '/sounds/accept.wav', volume: 0.7, loop: false },
  end: { file: '/sounds/end.wav', volume: 0.7, loop: false },
};

/** The part of a media element the player drives. */
export interface SoundElement {
  loop: boolean;
  volume: number;
  currentTime: number;
  play(): Promise<void> | void;
  pause(): void;
}

/** One looping ring at a time, and one one-shot sound that silences it; refusals to play are ignored. */
export class RingPlayer {
  private looping: { name: RingName; element: SoundElement } | null = null;
  private oneShot: SoundElement | null = null;

  constructor(private readonly make: (file: string) => SoundElement) {}

  ring(name: 'outgoing' | 'incoming'): void {
    if (this.looping?.name === name) return;
    this.stopRing();
    const element = this.start(name);
    this.looping = { name, element };
  }

  stopRing(): void {
    if (!this.looping) return;
    halt(this.looping.element);
    this.looping = null;
  }

  once(name: 'accept' | 'end'): void {
    this.stopRing();
    if (this.oneShot) halt(this.oneShot);
    this.oneShot = this.start(name);
  }

  private start(name: RingName): SoundElement {
    const sound = ringSounds[name];
    const element = this.make(sound.file);
    element.loop = sound.loop;
    element.volume = sound.volume;
    try {
      void Promise.resolve(element.play()).catch(() => undefined);
    } catch {
      // The platform may refuse playback before the user interacted with the page.
    }
    return element;
  }
}

function halt(element: SoundElement): void {
  element.pause();
  element.currentTime = 0;
}
