import { useEffect, useState } from 'react';

/** The current time, renewed every `everyMs`, for texts such as "today 14:05" and "Dün". */
export function useNow(everyMs = 60_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}
