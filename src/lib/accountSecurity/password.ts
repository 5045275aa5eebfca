import type { SessionApi } from '../session/apiFor';

/** Changes the account password and answers how many of the account's other devices were signed out. */
export async function changeAccountPassword(api: Pick<SessionApi, 'changePassword'>, current: string, next: string): Promise<number> {
  const answer = (await api.changePassword({ current_password: current, new_password: next })) as { signed_out_devices?: unknown } | null;
  const count = answer?.signed_out_devices;
  return typeof count === 'number' && Number.isInteger(count) && count > 0 ? count : 0;
}
