import { localStore } from '../storage/local';

export const wallpaperMaxSide = 1280;
export const wallpaperQuality = 0.7;

// The whole value is checked, not only its start: it goes into a CSS url().
const jpegDataUrl = /^data:image\/jpeg;base64,[A-Za-z0-9+/]+={0,2}$/;

export const wallpaperTexts = {
  choose: 'Kendi resmim',
  remove: 'Resmi kaldır',
  set: 'Duvar kâğıdı ayarlandı (yalnızca bu cihazda)',
  unusable: 'Resim kullanılamadı',
} as const;

const wallpaperKey = (userId: string, conversationId: string) => `tavu.wallpaper.${userId}.${conversationId}`;

/** The size an image is drawn at: its longer side at most `maxSide`, proportions kept; null for an empty image. */
export function wallpaperSize(width: number, height: number, maxSide = wallpaperMaxSide): { width: number; height: number } | null {
  if (!(width >= 1 && height >= 1) || !Number.isFinite(width) || !Number.isFinite(height)) return null;
  const scale = Math.min(1, maxSide / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** This device's wallpaper for the conversation; anything but a JPEG data URL is ignored. */
export function readWallpaper(userId: string, conversationId: string): string | null {
  const value = localStore.get(wallpaperKey(userId, conversationId));
  return value !== null && jpegDataUrl.test(value) ? value : null;
}

/** Keeps a JPEG data URL as the wallpaper; false when it is not one or storage refused it. */
export function saveWallpaper(userId: string, conversationId: string, dataUrl: string): boolean {
  if (!jpegDataUrl.test(dataUrl)) return false;
  return localStore.setChecked(wallpaperKey(userId, conversationId), dataUrl);
}

export function removeWallpaper(userId: string, conversationId: string): void {
  localStore.remove(wallpaperKey(userId, conversationId));
}

/** Decodes an image file and re-encodes it as a scaled JPEG data URL; rejects when it is not a usable image. */
export async function wallpaperFromFile(file: Blob): Promise<string> {
  const bitmap = await createImageBitmap(file);
  try {
    const size = wallpaperSize(bitmap.width, bitmap.height);
    if (!size) throw new Error('The image is empty.');
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('No canvas to draw the image on.');
    context.drawImage(bitmap, 0, 0, size.width, size.height);
    return canvas.toDataURL('image/jpeg', wallpaperQuality);
  } finally {
    bitmap.close();
  }
}

/** Makes the image file the conversation's wallpaper; the stored data URL, or null when the image or storage failed. */
export async function applyWallpaper(userId: string, conversationId: string, file: Blob): Promise<string | null> {
  let dataUrl: string;
  try {
    dataUrl = await wallpaperFromFile(file);
  } catch {
    return null;
  }
  return saveWallpaper(userId, conversationId, dataUrl) ? dataUrl : null;
}
