export interface QualityTier {
  width: number;
  height: number;
  frameRate: number;
  videoBitrate: number;
  audioBitrate: number;
}

/** Lowest first; a call starts at `startTier`. */
export const qualityTiers: readonly QualityTier[] = [
  { width: 320, height: 180, frameRate: 10, videoBitrate: 100_000, audioBitrate: 12_000 },
  { width: 426, height: 240, frameRate: 15, videoBitrate: 200_000, audioBitrate: 16_000 },
  { width: 640, height: 360, frameRate: 20, videoBitrate: 400_000, audioBitrate: 24_000 },
  { width: 960, height: 540, frameRate: 24, videoBitrate: 800_000, audioBitrate: 32_000 },
  { width: 1280, height: 720, frameRate: 30, videoBitrate: 1_500_000, audioBitrate: 48_000 },
];

export const startTier = 2;
const topTier = qualityTiers.length - 1;

export interface PacketCounters {
  received: number;
  lost: number;
}

export interface StatsSample {
  /** Round trip in ms; null when no entry reports one. */
  rttMs: number | null;
  counters: PacketCounters;
}

type StatsEntry = Record<string, unknown>;

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

/** Round trip and packet counters out of a connection's statistics. */
export function readStats(entries: Iterable<StatsEntry>): StatsSample {
  let pairRtt: number | null = null;
  let remoteRtt: number | null = null;
  let received = 0;
  let lost = 0;
  for (const entry of entries) {
    if (entry['type'] === 'candidate-pair' && entry['state'] === 'succeeded') {
      const rtt = num(entry['currentRoundTripTime']);
      if (rtt !== null && (entry['nominated'] === true || pairRtt === null)) pairRtt = rtt * 1000;
    } else if (entry['type'] === 'remote-inbound-rtp') {
      const rtt = num(entry['roundTripTime']);
      if (rtt !== null) remoteRtt = rtt * 1000;
    } else if (entry['type'] === 'inbound-rtp') {
      received += num(entry['packetsReceived']) ?? 0;
      lost += num(entry['packetsLost']) ?? 0;
    }
  }
  return { rttMs: remoteRtt ?? pairRtt, counters: { received, lost } };
}

/** Share of packets lost since the previous sample; too few new packets count as no loss. */
export function lossRatio(previous: PacketCounters | null, current: PacketCounters): number {
  if (!previous) return 0;
  const lost = Math.max(0, current.lost - previous.lost);
  const received = Math.max(0, current.received - previous.received);
  const total = received + lost;
  return total < 4 ? 0 : lost / total;
}

export function targetTier(loss: number, rttMs: number | null): number {
  const rtt = rttMs ?? 0;
  if (loss >= 0.12 || rtt >= 450) return 0;
  if (loss >= 0.06 || rtt >= 280) return 1;
  if (loss >= 0.03 || rtt >= 180) return 2;
  if (loss >= 0.01 || rtt >= 100) return 3;
  if (rttMs === null && loss === 0) return 2;
  return 4;
}

export interface TierState {
  tier: number;
  streak: number;
  counters: PacketCounters | null;
}

export const initialTierState = (): TierState => ({ tier: startTier, streak: 0, counters: null });

/** Worse conditions drop at once; better ones need two samples in a row per step up. */
export function nextTierState(state: TierState, sample: StatsSample): TierState {
  const target = targetTier(lossRatio(state.counters, sample.counters), sample.rttMs);
  const counters = sample.counters;
  if (target < state.tier) return { tier: target, streak: 0, counters };
  if (target === state.tier) return { tier: state.tier, streak: 0, counters };
  const streak = state.streak + 1;
  if (streak >= 2) return { tier: Math.min(topTier, state.tier + 1), streak: 0, counters };
  return { tier: state.tier, streak, counters };
}
