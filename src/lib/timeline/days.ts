import { timelineTexts, weekdays } from './texts';

/** The local calendar day of a time, comparable between times; null for an unparsable time. */
export function localDay(ms: number): number | null {
  if (!Number.isFinite(ms)) return null;
  const date = new Date(ms);
  return date.getFullYear() * 10_000 + date.getMonth() * 100 + date.getDate();
}

function previousDay(ms: number): number | null {
  const date = new Date(ms);
  date.setDate(date.getDate() - 1);
  return localDay(date.getTime());
}

/** "Bugün", "Dün", else the long date in the interface language. */
export function dayLabel(ms: number, now: number, locale: string): string {
  const day = localDay(ms);
  if (day === localDay(now)) return timelineTexts.today;
  if (day === previousDay(now)) return timelineTexts.yesterday;
  return new Intl.DateTimeFormat(locale, { dateStyle: 'long' }).format(ms);
}

const weekdayWindowMs = 144 * 3_600_000;

const twoDigits = (n: number) => String(n).padStart(2, '0');

/** The local clock time as "HH:MM", on the 24-hour clock in every language. */
export function clockTime(ms: number): string {
  const date = new Date(ms);
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}

/** A past time as lists show it: "HH:MM" today, "Dün", the weekday within 144 hours, else day and short month. */
export function timeReference(ms: number, now: number, locale: string): string {
  const day = localDay(ms);
  if (day === null) return '';
  const date = new Date(ms);
  if (day === localDay(now)) return clockTime(ms);
  if (day === previousDay(now)) return timelineTexts.yesterday;
  if (now - ms < weekdayWindowMs && ms < now) return weekdays[date.getDay()]!;
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short' }).format(ms);
}
