/** Fixed texts of the open conversation's timeline, header and message menu, shown in every interface language. */
export const timelineTexts = {
  today: 'Bugün',
  yesterday: 'Dün',
  reply: 'Yanıtla',
  reactionSuffix: ' tepki',
  edit: 'Düzenle',
  pin: 'Sabitle',
  unpin: 'Sabitlemeyi kaldır',
  forward: 'İlet',
  copy: 'Kopyala',
  deleteForMe: 'Benden sil',
  deleteForEveryone: 'Herkesten sil',
  forwardedPrefix: '↪ İletildi',
  forwarded: 'İletildi',
  copied: 'Kopyalandı',
  untitled: 'Sohbet',
  member: 'Üye',
  subscribers: ' abone',
  members: ' üye',
  encryptedGroup: ' · uçtan uca şifreli',
  disappearing: ' · kaybolan',
  groupBanner: 'Bu grubun mesajları uçtan uca şifrelidir; sunucu okuyamaz.',
  online: 'çevrimiçi',
  offline: 'çevrimdışı',
  justSeen: 'az önce görüldü',
  minutesSeen: ' dk önce görüldü',
  lastSeen: 'son görülme ',
  pinnedPrefix: '📌 ',
  emptyTitle: 'Tavu',
  emptyText: 'Soldan bir sohbet seç. Mesajlar, durumlar ve aramalar bu pencerede durur — telefon bağlı olmak zorunda değil.',
  newChat: 'Sohbet',
  people: 'Kişiler',
  settings: 'Ayarlar',
  videoCall: 'Görüntülü ara',
  voiceCall: 'Sesli ara',
  searchInChat: 'Sohbette ara',
  chatMenu: 'Sohbet menüsü',
} as const;

/** Weekday names, Sunday first, as `Date.getDay` counts. */
export const weekdays = ['Pazar', 'Pazartesi', 'Salı', 'Çarşamba', 'Perşembe', 'Cuma', 'Cumartesi'] as const;

/** Platform codes to the names shown for a device (beside "online", on safety numbers); anything else reads "Web". */
const platformLabels: Readonly<Record<string, string>> = {
  ios: 'iPhone',
  android: 'Android',
  macos: 'Mac',
  windows: 'Windows',
  linux: 'Linux',
};
const otherPlatform = 'Web';

/** The name shown for a platform code. */
export function platformLabel(code: string): string {
  return platformLabels[code] ?? otherPlatform;
}

/** Dictionary keys the timeline and its header use; the texts live in the interface dictionaries. */
export const timelineKeys = {
  sendFailed: 'message.sendFailed',
  retry: 'message.retry',
  secretSubtitle: 'secret.subtitle',
  secretSubtitleVerified: 'secret.subtitleVerified',
  secretSubtitleChanged: 'secret.subtitleChanged',
  secretBanner: 'secret.banner',
  safetyChanged: 'safety.changed',
} as const;
