/**
 * The number as Firebase wants it and as the screen shows it: a "+" only in front, digits only,
 * "00" read as "+", and Turkish numbers typed without the country code completed with "+90".
 */
export function normalizePhone(typed: string): string {
  let kept = '';
  for (const character of typed) {
    if (character >= '0' && character <= '9') kept += character;
    else if (character === '+' && kept === '') kept = '+';
  }
  if (kept.startsWith('00')) kept = `+${kept.slice(2)}`;
  if (kept.startsWith('+') || kept.length < 10) return kept;
  if (kept.length === 11 && kept.startsWith('0')) return `+90${kept.slice(1)}`;
  if (kept.length === 10) return `+90${kept}`;
  return `+${kept}`;
}

/** What the phone field holds before anything is typed. */
export const phoneFieldStart = '+90';
