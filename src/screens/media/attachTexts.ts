/** Fixed texts of the attach button and sheet, shown in every interface language. */
export const attachTexts = {
  attach: 'Dosya ekle',
  title: 'Gönderilecek dosyalar',
  caption: 'Açıklama ekle',
  send: 'Gönder',
  retry: 'Tekrar dene',
  cancel: 'İptal',
} as const;
