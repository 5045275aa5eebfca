import { endpoint, withBody } from './define';

/** Fields every sign-in request carries. */
export interface DeviceFields {
  identity_pubkey?: string;
  platform: string;
  device_name: string;
}

type Fields = Record<string, unknown>;

/** Catalogue rows the owning screens and modules call directly, outside the per-session operation set. */
export const directEndpoints = {
  authLogin: withBody<{ username: string; password: string; totp_code?: string } & DeviceFields>()('POST', '/v1/auth/login', { auth: 'none' }),
  authRegister: withBody<{ username: string; password: string; display_name: string; email: string; email_code: string } & DeviceFields>()(
    'POST',
    '/v1/auth/register',
    { auth: 'none' },
  ),
  authEmailSend: withBody<{ email: string }>()('POST', '/v1/auth/email/send', { auth: 'none' }),
  authRefresh: withBody<{ refresh_token: string }>()('POST', '/v1/auth/refresh', { auth: 'none' }),
  authLogout: withBody<{ refresh_token: string }>()('POST', '/v1/auth/logout', { auth: 'none', keepalive: true }),
  phoneRecaptcha: endpoint()('GET', '/v1/auth/phone/recaptcha', { auth: 'none' }),
  phoneSend: withBody<{ phone: string; channel: 'sms' | 'call'; recaptcha_token?: string }>()('POST', '/v1/auth/phone/send', { auth: 'none' }),
  phoneVerify: withBody<{ phone: string; code: string; display_name: string; reglock_pin?: string; reglock_token?: string } & DeviceFields>()(
    'POST',
    '/v1/auth/phone/verify',
    { auth: 'none' },
  ),
  phoneFirebase: withBody<{ id_token: string; reglock_pin?: string } & DeviceFields>()('POST', '/v1/auth/phone/firebase', { auth: 'none' }),
  passwordRecoverySend: withBody<{ email: string }>()('POST', '/v1/auth/password/recovery/send', { auth: 'none' }),
  passwordRecoveryReset: withBody<{ email: string; code: string; password: string }>()('POST', '/v1/auth/password/recovery/reset', { auth: 'none' }),
  passwordRecoveryPasskeysRemove: withBody<{ passkey_removal_token: string; ids: string[] }>()('POST', '/v1/auth/password/recovery/passkeys/remove', {
    auth: 'none',
  }),
  qrNew: withBody<DeviceFields>()('POST', '/v1/auth/qr/new', { auth: 'none' }),
  qrStatus: withBody<{ secret: string }>()('POST', '/v1/auth/qr/{id}/status', { auth: 'none' }),
  qrApprove: withBody<{ secret: string; identity_pubkey?: string }>()('POST', '/v1/auth/qr/{id}/approve'),
  passkeyConfig: endpoint()('GET', '/v1/auth/passkey/config', { auth: 'none' }),
  passkeyLoginBegin: withBody<Fields>()('POST', '/v1/auth/passkey/login/begin', { auth: 'none' }),
  passkeyLoginFinish: withBody<
    {
      challenge_id: string;
      id: string;
      client_data_json: string;
      authenticator_data: string;
      signature: string;
      user_handle: string;
    } & DeviceFields
  >()('POST', '/v1/auth/passkey/login/finish', { auth: 'none' }),
  locale: endpoint()('GET', '/v1/locale', { auth: 'none' }),
  diagnostics: withBody<{ platform: string; version: string; category: 'unhandled_error' | 'unhandled_promise' }>()('POST', '/v1/diagnostics'),

  adminLogin: withBody<{ username: string; password: string; totp?: string; platform: 'web-admin'; device_name: 'Tavu Admin' }>()(
    'POST',
    '/v1/auth/admin/login',
    { auth: 'cookie', csrf: true },
  ),
  adminRefresh: endpoint()('POST', '/v1/auth/admin/refresh', { auth: 'cookie', csrf: true }),
  adminLogout: endpoint()('POST', '/v1/auth/admin/logout', { auth: 'cookie', csrf: true, keepalive: true }),
  adminWsProbeTicket: endpoint()('POST', '/v1/admin/ws-probe-ticket'),

  wsTicket: endpoint()('POST', '/v1/ws/ticket'),
  wsUpgrade: endpoint()('GET', '/v1/ws?ticket={ticket}', { auth: 'none' }),
  linkPreviewImage: endpoint()('GET', '/v1/links/preview-image/{image}', { answer: 'blob' }),
  clientConfig: endpoint()('GET', '/v1/client-config', { auth: 'none' }),
  mapsView: endpoint()('GET', '/v1/maps/view', { auth: 'none', answer: 'text' }),
  mediaUploadChunk: withBody<Blob>()('PATCH', '/v1/media/uploads/{id}', { rawBody: 'application/octet-stream' }),
  mediaUploadStatus: endpoint()('GET', '/v1/media/uploads/{id}'),
  mediaUploadComplete: endpoint()('POST', '/v1/media/uploads/{id}/complete'),
  mediaUploadCancel: endpoint()('DELETE', '/v1/media/uploads/{id}'),
  mediaFile: endpoint()('GET', '/v1/media/{id}', { answer: 'blob' }),
  callsIce: endpoint()('GET', '/v1/calls/ice'),
  callsSfu: withBody<{ call_id: string; conversation_id: string }>()('POST', '/v1/calls/sfu'),
  guestCallPreview: endpoint()('GET', '/v1/guest/call-links/{id}', { auth: 'none' }),
  guestCallJoin: withBody<{ display_name: string }>()('POST', '/v1/guest/call-links/{id}/join', { auth: 'none' }),
};
