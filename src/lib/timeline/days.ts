import { timelineTexts } from './texts';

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
