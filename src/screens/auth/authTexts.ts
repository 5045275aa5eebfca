/** Fixed texts of the sign-in forms, shown in every interface language. */
export const authTexts = {
  codeSent: 'Kod gönderildi. Geliştirme: ',
  codeMailed: 'Kodu e-postana gönderdik (5 dk).',
  codeFailed: 'Kod gönderilemedi',
} as const;
