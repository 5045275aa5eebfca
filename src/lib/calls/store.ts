import type { CallState } from './records';

type Listener = () => void;

/** The call controller's state for the screens: read, follow, and replaced whole on change. */
export class CallStore {
  private readonly listeners = new Set<Listener>();

  constructor(private state: CallState) {}

  readonly getState = (): CallState => this.state;

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  update(change: Partial<CallState> | ((state: CallState) => Partial<CallState>)): void {
    const patch = typeof change === 'function' ? change(this.state) : change;
    const keys = Object.keys(patch) as (keyof CallState)[];
    if (keys.every((key) => this.state[key] === patch[key])) return;
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }
}
