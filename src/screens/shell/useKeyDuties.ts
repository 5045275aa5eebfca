import { useEffect, useState } from 'react';
import { startKeyDuties } from '../../lib/crypto/wiring/keyDuties';
import { keyNotices } from '../../lib/crypto/wiring/notices';
import { pageCrypto } from '../../lib/crypto/wiring/pageCrypto';
import { apiFor } from '../../lib/session/apiFor';
import type { Session } from '../../lib/session/record';

/** Runs the key duties while the main screen is mounted; returns the notice to show, if any. */
export function useKeyDuties(session: Session): string | null {
  const crypto = pageCrypto();
  const [waiting, setWaiting] = useState(crypto?.waiting() ?? false);
  const [notice, setNotice] = useState<string | null>(null);

  useEffect(() => {
    if (crypto === null) return;
    let live = true;
    void crypto.ownership.ready.then(() => {
      if (live) setWaiting(crypto.waiting());
    });
    let hide: ReturnType<typeof setTimeout> | undefined;
    const stop = startKeyDuties({
      ctx: crypto.ctx,
      api: apiFor(session),
      deviceId: session.device_id,
      owned: crypto.ownership.ready,
      notify: (text, seconds) => {
        clearTimeout(hide);
        setNotice(text);
        hide = setTimeout(() => setNotice(null), seconds * 1000);
      },
    });
    return () => {
      live = false;
      stop();
      clearTimeout(hide);
    };
    // The duties belong to this device's session; a renewed token keeps them running.
  }, [crypto, session.device_id]);

  return notice ?? (waiting ? keyNotices.notOwner : null);
}
