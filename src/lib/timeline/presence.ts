import { timeReference } from './days';
import { platformLabel, timelineTexts } from './texts';

/** A user's presence as the service reports it. */
export interface Presence {
  state: string;
  last_seen?: string;
  platform?: string;
}

const minuteMs = 60_000;
const hourMs = 3_600_000;

/** The subtitle of a direct conversation: online with the platform, or when the peer was last seen. */
export function presenceText(presence: Presence | undefined, now: number, locale: string): string {
  if (presence?.state === 'online') {
    if (!presence.platform) return timelineTexts.online;
    return `${timelineTexts.online} · ${platformLabel(presence.platform)}`;
  }
  const seen = presence?.last_seen ? Date.parse(presence.last_seen) : NaN;
  if (!Number.isFinite(seen)) return timelineTexts.offline;
  const ago = now - seen;
  if (ago < minuteMs) return timelineTexts.justSeen;
  if (ago < hourMs) return `${Math.floor(ago / minuteMs)}${timelineTexts.minutesSeen}`;
  return `${timelineTexts.lastSeen}${timeReference(seen, now, locale)}`;
}
