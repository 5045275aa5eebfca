/** Fixed texts of the phone sign-in, shown in every interface language. */
export const phoneTexts = {
  pinLabel: "Kayıt kilidi PIN'i",
  pinHint: 'Bu hesap kayıt kilidiyle korunuyor. Kodun doğrulandı; PIN\'ini yaz.',
} as const;
