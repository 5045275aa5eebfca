import { accountKeys } from './accountKeys';
import { apiFor } from './apiFor';
import type { Session } from './record';
import { setUploadLimitFrom } from './uploadLimit';

const signInOneTimePrekeys = 100;

/** Runs after every sign-in and every restored session; every failure here is ignored. */
export async function postSignInSetup(session: Session): Promise<void> {
  const api = apiFor(session);
  const me = await api.me().catch(() => null);
  setUploadLimitFrom(session.user.id, me);
  const keys = accountKeys();
  if (keys === null) return;
  if ((me as { rotate_identity?: unknown } | null)?.rotate_identity === true) {
    try {
      await keys.resetIdentity();
    } catch {
      // Publishing the old identity now would tell the service the rotation happened.
      return;
    }
  }
  try {
    await api.putKeys({ identity_pubkey: await keys.identityPublicKey() });
  } catch {
    // the next sign-in or key top-up tries again
  }
  try {
    await api.putKeyBundle(await keys.prekeyBundle(signInOneTimePrekeys));
  } catch {
    // as above
  }
}
