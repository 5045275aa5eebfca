import { describe, expect, it } from 'vitest';
import { initialTierState, lossRatio, nextTierState, readStats, targetTier, type TierState } from './quality';

describe('statistics to quality tiers', () => {
  it.each([
    ['the nominated pair wins over an earlier one', [{ type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: 0.3 }, { type: 'candidate-pair', state: 'succeeded', nominated: true, currentRoundTripTime: 0.05 }], 50],
    ['a later unnominated pair does not replace a taken value', [{ type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: 0.05 }, { type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: 0.4 }], 50],
    ['pairs that did not succeed are ignored', [{ type: 'candidate-pair', state: 'in-progress', currentRoundTripTime: 0.2 }], null],
    ['the last remote report overrides the pairs', [{ type: 'candidate-pair', state: 'succeeded', nominated: true, currentRoundTripTime: 0.05 }, { type: 'remote-inbound-rtp', roundTripTime: 0.2 }, { type: 'remote-inbound-rtp', roundTripTime: 0.3 }], 300],
  ])('round trip: %s', (_name, entries, rtt) => {
    expect(readStats(entries).rttMs).toBe(rtt);
  });

  it('sums the inbound counters', () => {
    expect(readStats([{ type: 'inbound-rtp', packetsReceived: 100, packetsLost: 2 }, { type: 'inbound-rtp', packetsReceived: 50 }, { type: 'outbound-rtp', packetsSent: 9 }]).counters).toEqual({ received: 150, lost: 2 });
  });

  it.each([
    ['no previous counters', null, { received: 100, lost: 50 }, 0],
    ['fewer than 4 new packets', { received: 100, lost: 0 }, { received: 101, lost: 2 }, 0],
    ['growth of lost over all', { received: 100, lost: 0 }, { received: 190, lost: 10 }, 0.1],
    ['counters that went back count as no growth', { received: 100, lost: 10 }, { received: 110, lost: 5 }, 0],
  ])('loss: %s', (_name, previous, current, ratio) => {
    expect(lossRatio(previous, current)).toBeCloseTo(ratio);
  });

  it.each([
    [0.12, 10, 0], [0, 450, 0], [0.06, null, 1], [0, 280, 1], [0.03, 10, 2], [0, 180, 2], [0.01, 10, 3], [0, 100, 3], [0, null, 2], [0.005, null, 4], [0, 99, 4],
  ])('loss %s and round trip %s give tier %s', (loss, rtt, tier) => {
    expect(targetTier(loss, rtt)).toBe(tier);
  });

  const sample = (rttMs: number | null, received: number, lost: number) => ({ rttMs, counters: { received, lost } });
  const walk = (samples: ReturnType<typeof sample>[], from: TierState = initialTierState()) => samples.reduce<number[]>((tiers, s, i) => {
    from = nextTierState(from, s);
    tiers[i] = from.tier;
    return tiers;
  }, []);

  it.each([
    ['good samples climb one step per two', [sample(20, 100, 0), sample(20, 200, 0), sample(20, 300, 0), sample(20, 400, 0)], [2, 3, 3, 4]],
    ['one bad sample drops straight to the target', [sample(20, 100, 0), sample(500, 200, 0)], [2, 0]],
    ['an equal sample resets the streak', [sample(20, 100, 0), sample(200, 200, 0), sample(20, 300, 0), sample(20, 400, 0)], [2, 2, 2, 3]],
    ['heavy loss after a clean start', [sample(20, 100, 0), sample(20, 150, 50)], [2, 0]],
    ['the top tier is the ceiling', Array.from({ length: 8 }, (_, i) => sample(20, 100 * (i + 1), 0)), [2, 3, 3, 4, 4, 4, 4, 4]],
  ])('%s', (_name, samples, tiers) => {
    expect(walk(samples)).toEqual(tiers);
  });
});
