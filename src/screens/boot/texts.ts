/** Fixed texts and addresses of the boot screen. */
export const bootTexts = {
  productName: 'Tavu',
  tagline: 'Uçtan uca şifreli mesajlaşma ve aramalar',
  hostWeb: 'Web',
  hostDesktopWaiting: 'Masaüstü · anahtar bekleniyor',
  hostDesktopKeyReady: 'Masaüstü · anahtar hazır',
  hostDesktopKeyMissing: 'Masaüstü · anahtar alınamadı',
  notifyButton: 'Bildirimi dene',
  notifySent: 'Bildirim gönderildi',
  notifyFailed: 'Bildirim gönderilemedi',
  notifyTitle: 'Tavu',
  notifyBody: 'Masaüstü bildirimleri açık',
  siteLabel: 'tavu.app',
  siteAddress: 'https://tavu.app/',
  privacyLabel: 'Gizlilik',
  privacyPath: '/privacy',
  logoPath: '/icons/tavu.svg',
} as const;
