/** An in-page stand-in for navigator.locks: exclusive locks granted in request order. */
export class FakeLocks {
  private readonly queues = new Map<string, (() => void)[]>();
  private readonly busy = new Set<string>();

  request(name: string, _options: LockOptions, callback: (lock: Lock | null) => Promise<void>): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      const run = () => {
        this.busy.add(name);
        callback({ name, mode: 'exclusive' } as Lock)
          .then(resolve, reject)
          .finally(() => {
            this.busy.delete(name);
            this.queues.get(name)?.shift()?.();
          });
      };
      if (this.busy.has(name)) this.queues.set(name, [...(this.queues.get(name) ?? []), run]);
      else run();
    });
  }

  query(): Promise<LockManagerSnapshot> {
    return Promise.resolve({ held: [...this.busy].map((name) => ({ name, mode: 'exclusive' as const })), pending: [] });
  }

  asLockManager(): LockManager {
    return this as unknown as LockManager;
  }
}
