import { useMemo } from 'react';
import { peopleStoreFor } from '../../lib/people/wiring';
import { useChat } from '../chats/ChatContext';
import type { ShellTabProps } from '../shell/shellTabs';
import { PeopleScreen } from './PeopleScreen';

/** The People tab of the main screen, on the session's people store. */
export default function PeopleTab({ session }: ShellTabProps) {
  const { store } = useChat();
  const people = useMemo(() => peopleStoreFor(session, store), [session, store]);
  return <PeopleScreen people={people} self={session.user} />;
}
