/** Fixed texts of the photo viewer, shown in every interface language. */
export const viewerTexts = {
  open: 'Büyüt',
  dialog: 'Fotoğraf görüntüleyici',
  close: 'Kapat',
  previous: 'Önceki',
  next: 'Sonraki',
  download: 'İndir',
  zoomIn: 'Yakınlaştır',
  zoomOut: 'Uzaklaştır',
  downloadFailed: 'Fotoğraf indirilemedi',
} as const;
