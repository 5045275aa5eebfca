import type { ComponentType } from 'react';
import type { Session } from '../../lib/session/record';

/** What a main-screen tab beside the chats receives. */
export interface ShellTabProps {
  session: Session;
}

/** A tab of the main screen beside the chats; its screen is loaded the first time it is chosen. */
export interface ShellTab {
  id: string;
  /** Dictionary key of the tab's name. */
  labelKey: string;
  load: () => Promise<{ default: ComponentType<ShellTabProps> }>;
}

/** The tabs after the chats, in the order shown; each feature area adds its own here. */
export const featureTabs: readonly ShellTab[] = [
  { id: 'calls', labelKey: 'calls.title', load: () => import('../calls/CallsTab') },
  { id: 'people', labelKey: 'people.title', load: () => import('../people/PeopleTab') },
];
