/** Fixed texts of the image editor, shown in every interface language. */
export const editorTexts = {
  open: 'Bulanıklaştır / Düzenle',
  edited: 'Görsel düzenlendi (EXIF temizlendi)',
  title: 'Görseli Düzenle',
  label: 'Görseli düzenle ve bulanıklaştır',
  blur: 'Yüz / Alan Bulanıklaştır',
  draw: 'Çiz',
  size: 'Boyut',
  rotate: '90° Döndür',
  undo: 'Geri Al',
  apply: 'Uygula',
  applying: 'Hazırlanıyor…',
  cancel: 'Vazgeç',
  note: 'Bulanıklaştırma piksel düzeyinde kalıcıdır ve konum/EXIF verileri temizlenir.',
  unreadable: 'Görsel düzenleyici için açılamadı',
  exportFailed: 'Görsel dışa aktarılamadı',
} as const;
