/** Notice-banner texts of the key duties, with how long each stays. */
export const keyNotices = {
  foreignKey: { text: 'Uyarı: bu cihaz için günlükte senin olmayan bir anahtar var. Hesabını ve cihazlarını kontrol et.', seconds: 15 },
  notOwner: 'Bu hesap başka bir sekmede açık. Şifreli mesajlar yalnızca o sekmeden gönderilebilir; o sekme kapanınca bu sekme devralır.',
} as const;
