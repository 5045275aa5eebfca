/** Runs `work` under a lock shared by all tabs of the browser, where the platform has such locks. */
export function underCrossTabLock<T>(name: string, work: () => Promise<T>): Promise<T> {
  const locks = globalThis.navigator?.locks;
  if (locks === undefined) return work();
  return locks.request(name, work) as Promise<T>;
}
