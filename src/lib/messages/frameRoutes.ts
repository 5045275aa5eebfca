import type { Frame } from '../realtime/frame';
import type { Session } from '../session/record';

/**
 * A feature area's realtime frames (calls, people, ...): every frame whose type starts with `prefix`.
 * `immediate` frames are handed over as they arrive, ahead of the queue that decrypts messages;
 * the others keep their place in that queue.
 */
export interface FrameRoute {
  prefix: string;
  immediate: boolean;
  /** Narrows the route to some frames of its prefix; the rest stay with whoever else takes them. */
  claims?(frame: Frame): boolean;
  handle(frame: Frame, session: Session): void | Promise<void>;
}

/** The areas' routes; a frame no route claims is the messaging store's own. */
export class FrameRoutes {
  private readonly routes: FrameRoute[] = [];

  /** Adds a route; the returned function removes it. */
  add(route: FrameRoute): () => void {
    this.routes.push(route);
    return () => {
      const at = this.routes.indexOf(route);
      if (at >= 0) this.routes.splice(at, 1);
    };
  }

  find(frame: Frame): FrameRoute | undefined {
    return this.routes.find((route) => frame.type.startsWith(route.prefix) && (route.claims?.(frame) ?? true));
  }
}
