import { callEndpoint, directEndpoints } from '../api/endpoints';
import { accountKeys } from '../session/accountKeys';
import { sessionStore, signInFields } from '../session/store';
import { loadVault } from '../vault';
import type { NewDeviceDeps } from './newDevice';

/** The new device's link flow against the service, this page's keys and its session store. */
export function serviceNewDeviceDeps(): NewDeviceDeps {
  return {
    deviceFields: async () => {
      await loadVault();
      return signInFields();
    },
    currentIdentityKey: async () => (await accountKeys()?.identityPublicKey()) ?? '',
    createRequest: (fields) => callEndpoint(directEndpoints.qrNew, { params: {}, body: fields, token: undefined, extras: {} }),
    pollStatus: (id, secret) => callEndpoint(directEndpoints.qrStatus, { params: { id }, body: { secret }, token: undefined, extras: {} }),
    applySession: (session) => sessionStore.applySession(session),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
}
