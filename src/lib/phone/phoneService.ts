import { callEndpoint, directEndpoints } from '../api/endpoints';
import type { Endpoint } from '../api/endpoints';
import { sessionStore } from '../session/store';
import { defaultToolkitAccess, sendVerificationCode, signInWithPhoneNumber } from './identityToolkit';
import { PhoneSignIn } from './phoneSignIn';

function post(row: Endpoint<unknown, unknown>, body: unknown): Promise<unknown> {
  return callEndpoint(row, { params: {}, body, token: undefined, extras: {} });
}

/** The page's phone sign-in: its registration-lock cache lives as long as the page. */
export const phoneSignIn = new PhoneSignIn({
  serviceSend: (body) => post(directEndpoints.phoneSend, body),
  serviceVerify: (body) => post(directEndpoints.phoneVerify, body),
  firebaseVerify: (body) => post(directEndpoints.phoneFirebase, body),
  sendVerificationCode: (phone, token) => sendVerificationCode(defaultToolkitAccess(), phone, token),
  signInWithPhoneNumber: (sessionInfo, code) => signInWithPhoneNumber(defaultToolkitAccess(), sessionInfo, code),
  phoneLogin: (send) => sessionStore.phoneLogin(send),
});
