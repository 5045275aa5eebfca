import { localDay } from './days';
import { otherPlatform, platformLabels, timelineTexts, weekdays } from './texts';

/** A user's presence as the service reports it. */
export interface Presence {
  state: string;
  last_seen?: string;
  platform?: string;
}

const minuteMs = 60_000;
const hourMs = 3_600_000;
const weekdayWindowMs = 144 * hourMs;

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

/** Today's time, "Dün", a weekday within 144 hours, else day and short month. */
function seenAt(ms: number, now: number, locale: string): string {
  const date = new Date(ms);
  if (localDay(ms) === localDay(now)) return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
  const yesterday = new Date(now);
  yesterday.setDate(yesterday.getDate() - 1);
  if (localDay(ms) === localDay(yesterday.getTime())) return timelineTexts.yesterday;
  if (now - ms < weekdayWindowMs) return weekdays[date.getDay()]!;
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short' }).format(ms);
}

/** The subtitle of a direct conversation: online with the platform, or when the peer was last seen. */
export function presenceText(presence: Presence | undefined, now: number, locale: string): string {
  if (presence?.state === 'online') {
    if (!presence.platform) return timelineTexts.online;
    return `${timelineTexts.online} · ${platformLabels[presence.platform] ?? otherPlatform}`;
  }
  const seen = presence?.last_seen ? Date.parse(presence.last_seen) : NaN;
  if (!Number.isFinite(seen)) return timelineTexts.offline;
  const ago = now - seen;
  if (ago < minuteMs) return timelineTexts.justSeen;
  if (ago < hourMs) return `${Math.floor(ago / minuteMs)}${timelineTexts.minutesSeen}`;
  return `${timelineTexts.lastSeen}${seenAt(seen, now, locale)}`;
}
