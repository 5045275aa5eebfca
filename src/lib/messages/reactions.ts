export interface ReactionChip {
  emoji: string;
  count: number;
  mine: boolean;
}

/**
 * One chip per emoji, most used first; equal counts keep the order in which each emoji first
 * appeared in the user-to-emoji map.
 */
export function aggregateReactions(byUser: ReadonlyMap<string, string>, currentUserId: string): ReactionChip[] {
  const chips = new Map<string, ReactionChip>();
  for (const [user, emoji] of byUser) {
    const chip = chips.get(emoji) ?? { emoji, count: 0, mine: false };
    chip.count += 1;
    chip.mine ||= user === currentUserId;
    chips.set(emoji, chip);
  }
  // Array sort is stable, so ties stay in first-seen order.
  return [...chips.values()].sort((a, b) => b.count - a.count);
}
