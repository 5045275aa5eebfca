/** Fixed texts of the people features, shown in every interface language. */
export const peopleTexts = {
  requestFailed: 'İstek gönderilemedi',
  personNotFound: 'Kişi bulunamadı',
  searchFailed: 'Arama başarısız',
  addFailed: 'Eklenemedi',
  blockFailed: 'Engellenemedi',
  unblockFailed: 'Engel kaldırılamadı',
  actionFailed: 'İşlem yapılamadı',
  accept: 'Kabul',
  decline: 'Red',
  message: 'Mesaj',
  add: 'Ekle',
  requestSent: 'İstek gitti',
  handlePlaceholder: '@mehmet',
  phone: 'Telefon',
  phonePlaceholder: '+90 5xx…',
  addByPhone: 'Numaradan ekle',
  people: 'Kişiler',
  history: 'Sohbet geçmişi',
  noMatch: 'Eşleşme yok.',
  incoming: 'Gelen istekler',
  outgoing: 'Gönderilen',
  friends: 'Arkadaşlar',
  blocked: 'Engellenenler',
  unblock: 'Engeli kaldır',
  block: 'Engelle',
  blockQuestion: (name: string) => `${name} engellensin mi?`,
  remove: 'Kişiyi sil',
  removeQuestion: (name: string) => `${name} arkadaşlıktan çıkarılsın mı?`,
  removed: 'Kişi silindi',
  codeMissing: 'Karekod eksik',
  ownCode: 'Bu senin karekodun',
  userNotFound: 'Kullanıcı bulunamadı',
  connectFailed: 'Kişi eklenemedi',
  renewsIn: (seconds: number) => `${seconds} sn sonra yenilenir`,
  renewing: 'Yenileniyor…',
  renew: 'Yenile',
  copyLink: 'Bağlantıyı kopyala',
  codeFailed: 'Karekod alınamadı',
  codeHelp: 'Bu karekod hesabına erişim için. 90 saniyede bir değişir; eski kod geçersiz olur.',
  pasteLabel: 'Karekod metnini yapıştır',
  pasteSend: 'Ekle',
  loginCode: 'Bu web giriş karekodu. Ayarlar > Web bağla ile onayla.',
  notOurCode: 'Bu Tavu karekodu değil.',
  copied: 'Kopyalandı',
  codeAlt: 'Karekod',
  /** Asked before an add link from the address sends anything. */
  addLinkQuestion: (username: string) => (username === '' ? 'Bağlantıdaki kişi eklensin mi?' : `@${username} eklensin mi?`),
} as const;

/** How long a notice of a failed request stays up. */
export const requestNoticeSeconds = 5;
/** How long the notice about one's own code stays up. */
export const ownCodeNoticeSeconds = 4;
/** How long a failed search's notice stays up. */
export const searchNoticeSeconds = 4;
