/** The media area's fixed texts, shown in every interface language. */
export const mediaTexts = {
  fileTooLargeToEncrypt: 'Dosya şifrelemek için çok büyük',
  encryptedInvalid: 'Şifreli dosya geçersiz',
  encryptedUnverified: 'Şifreli dosya doğrulanamadı',
  encryptedTooLarge: 'Şifreli dosya çok büyük',
  emptyFile: 'Boş dosya yüklenemez',
  uploadCancelled: 'Yükleme iptal edildi',
  createFailed: 'Yükleme başlatılamadı',
  uploadFailed: 'Yükleme başarısız',
  statusFailed: 'Yükleme durumu alınamadı',
  completeFailed: 'Yükleme tamamlanamadı',
  secretLimit4: 'Gizli sohbette dosya en fazla 4 GB (4000 MiB) olabilir',
  secretLimit2: 'Gizli sohbette dosya en fazla 2 GB (2000 MiB) olabilir; daha büyük hesap sınırı 4 GB gönderime izin verir',
  noOpenConversation: 'Medya göndermek için açık bir sohbet yok',
  sessionChangedBefore: 'Oturum değiştiği için medya gönderilmedi',
  sessionChangedDuring: 'Oturum değiştiği için medya gönderimi iptal edildi',
  viewOnceSecret: 'Bir kez görüntüleme gizli sohbette yok',
  encryptFailed: 'Gizli mesaj şifrelenemedi',
  sendFailed: 'Dosya gönderilemedi; kalan dosyaları yeniden deneyebilirsin',
  conversationChanged: 'Sohbet değiştiği için kalan dosyalar gönderilmedi',
  loading: 'Yükleniyor…',
  tapToDownload: ' · indirmek için dokun',
  loadFailed: ' yüklenemedi · tekrar dene',
  downloadAndOpen: 'İndir ve aç · ',
  document: 'Belge',
  spoiler: 'Spoiler · göstermek için dokun',
  spoilerOption: 'Spoiler (bulanık gönder, alıcı dokununca açılır)',
  originalOption: 'Orijinal kalitede gönder (küçültme yok)',
  imageBroken: 'Görsel dosyası bozuk olduğu için gönderilmedi',
  imageNotCleaned: 'Görselin konum ve EXIF verileri temizlenemediği için gönderilmedi',
  gifTooLarge: 'GIF en fazla 10 MB olabilir',
  gifRefused: 'GIF desteklenmiyor veya çok büyük. Daha küçük bir GIF seç.',
  gifIncomplete: 'Incomplete GIF',
} as const;

/** "Dosya en fazla N GB olabilir", N the limit in GiB rounded to a whole number. */
export function accountLimitText(limitBytes: number): string {
  return `Dosya en fazla ${Math.round(limitBytes / 1024 ** 3)} GB olabilir`;
}

export const kindLabels = { image: 'Görsel', video: 'Video', audio: 'Ses', file: 'Dosya' } as const;
