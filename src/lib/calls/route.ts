import { callTexts } from './texts';

export interface RouteInput {
  group: boolean;
  /** The conversation's `type`; "secret" keeps one-to-one media off the forwarding unit. */
  conversationType: string;
  /** The forwarding unit's address; empty when the service offers none. */
  sfuUrl: string;
}

/** True for the forwarding-unit route; a group call without a forwarding unit cannot be placed. */
export function usesForwardingUnit({ group, conversationType, sfuUrl }: RouteInput): boolean {
  if (group) {
    if (sfuUrl === '') throw new Error(callTexts.groupNeedsSfu);
    return true;
  }
  if (conversationType === 'secret') return false;
  return sfuUrl !== '';
}
