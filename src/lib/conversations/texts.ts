/** Fixed texts of the conversation list and the conversation actions, shown in every interface language. */
export const conversationTexts = {
  muted: 'Sessize alındı',
  unmuted: 'Bildirimler açıldı',
  pinFailed: 'Sabitlenemedi',
  acceptFailed: 'Kabul edilemedi',
  reported: 'Şikâyet iletildi',
  reportFailed: 'Şikâyet gönderilemedi',
  deleteConfirm: 'Sohbet silinsin mi? Mesajlar senden kalkar.',
  typing: 'yazıyor…',
  noMessages: 'Mesaj yok',
  groupName: 'Grup',
  chatName: 'Sohbet',
  requests: 'İstekler',
  lockedChats: 'Kilitli Sohbetler',
  lockedSuffix: ' kilitli sohbet · PIN ile aç',
  archivedSuffix: ' sohbet',
  unreadSuffix: ' okunmamış',
  exportHeading: ' — Tavu sohbet dökümü',
  exportMe: 'Ben',
  exportSomeone: 'Kişi',
  exportToast: ' yüklü mesaj dışa aktarıldı (daha eskiler için sohbeti yukarı kaydır)',
  exportFileName: 'sohbet',
  noConversation: 'Sohbet açılamadı',
  unknownTheme: 'Bilinmeyen sohbet teması',
  badTimer: 'Geçersiz süre',
} as const;

/** The report reason the service files a user's complaint under. */
export const reportReason = 'kullanici_sikayeti';
