import { useEffect, useSyncExternalStore } from 'react';
import { messagingStore } from '../../lib/messages/pageStore';
import type { RealtimeStatus } from '../../lib/realtime/client';
import type { Session } from '../../lib/session/record';

const status = (): RealtimeStatus => messagingStore.getState().status;

/** Keeps the messaging store connected for this device's session while the main screen is mounted. */
export function useMessagingConnection(session: Session): RealtimeStatus {
  useEffect(() => {
    messagingStore.connect(session);
    return () => messagingStore.disconnect();
    // A renewed token is handed over below; only another device or user means another connection.
  }, [session.device_id, session.user.id]);
  useEffect(() => {
    messagingStore.updateToken(session.access_token);
  }, [session.access_token]);
  return useSyncExternalStore(messagingStore.subscribe, status);
}
