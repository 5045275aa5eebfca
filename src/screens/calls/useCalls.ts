import { useEffect } from 'react';
import type { CallController } from '../../lib/calls/controller';
import { callShown } from '../../lib/calls/records';
import { pageCallController, wireCalls } from '../../lib/calls/wiring';
import { messagingStore } from '../../lib/messages/pageStore';
import type { Session } from '../../lib/session/record';
import { useCallState } from './CallScreen';

/** The page's call controller for the main screen; closing the main screen (sign-out, another account) hangs up. */
export function useCalls(session: Session): { calls: CallController; shown: boolean; error: string | null } {
  const calls = pageCallController(messagingStore);
  useEffect(() => wireCalls(messagingStore), [session.user.id, session.device_id]);
  const state = useCallState(calls);
  return { calls, shown: callShown(state), error: state.error };
}
