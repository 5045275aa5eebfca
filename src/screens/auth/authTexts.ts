/** Fixed texts of the sign-in forms, shown in every interface language. */
export const authTexts = {
  codeSent: 'Kod gönderildi. Geliştirme: ',
  codeMailed: 'Kodu e-postana gönderdik (5 dk).',
  codeFailed: 'Kod gönderilemedi',
  totpLabel: 'Doğrulama kodu',
  totpPlaceholder: '6 haneli kod',
  passkeySignIn: 'Passkey ile gir',
} as const;
