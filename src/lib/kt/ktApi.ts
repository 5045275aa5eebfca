/** The log endpoints the verifier calls; answers are checked here, so they arrive untyped. */
export interface KtApi {
  ktHead(): Promise<unknown>;
  ktProof(user: string, device: string): Promise<unknown>;
  ktConsistency(from: number): Promise<unknown>;
}

/** Plain per-slot storage for the pinned head (the page's namespaced localStorage). */
export type PinStorage = Pick<Storage, 'getItem' | 'setItem'>;
