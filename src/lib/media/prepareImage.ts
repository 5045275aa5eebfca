import { ApiError } from '../api/errors';
import { sanitizeGif } from './gif';
import { formatOf, readImageInfo, withoutMetadata } from './imageFile';
import { mediaTexts } from './texts';

const mib = 1024 * 1024;
const maxGifBytes = 10 * mib;
/** The longest side a sent photo keeps. */
export const maxPhotoSide = 2560;
const jpegQuality = 0.88;

/** Decodes a picture and encodes it again as JPEG; what the browser does and tests stand in for. */
export interface ImageCodec {
  /**
   * The picture (orientation applied) drawn on a dark fill, scaled so its longer side is at most
   * `maxSide` and never enlarged, as JPEG of the given quality; null when it cannot be decoded or encoded.
   */
  toJpeg(file: Blob, maxSide: number, quality: number): Promise<Blob | null>;
}

/** The size of a picture scaled so its longer side is at most `maxSide`, never enlarged, each side at least 1 px. */
export function fitWithin(width: number, height: number, maxSide: number): { width: number; height: number } {
  const scale = Math.min(1, maxSide / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

const isHeif = (file: File) => /^image\/hei[cf]/i.test(file.type) || /\.hei[cf]$/i.test(file.name);
const isPicture = (file: File) => file.type.startsWith('image/') || isHeif(file);

async function bytesOf(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

/** The file name with its extension replaced by `ending`; "photo" stands in for a name that is only an extension. */
export function renamed(name: string, ending: string): string {
  const base = name.replace(/\.[^.]*$/, '');
  return `${base === '' ? 'photo' : base}${ending}`;
}

function acceptable(file: File, width: number, height: number): boolean {
  if (isHeif(file) || Math.min(width, height) < 1 || Math.max(width, height) > maxPhotoSide) return false;
  if (['image/jpeg', 'image/webp', 'image/avif'].includes(file.type)) return file.size <= 2_500_000;
  return file.type === 'image/png' && file.size <= 1_200_000;
}

async function readSize(file: File): Promise<{ width: number; height: number } | null> {
  try {
    return readImageInfo(await bytesOf(file));
  } catch {
    return null;
  }
}

async function sanitizedGif(file: File): Promise<File> {
  if (file.size > maxGifBytes) throw new ApiError(0, mediaTexts.gifTooLarge);
  return new File([sanitizeGif(await bytesOf(file)) as BlobPart], 'animation.gif', { type: 'image/gif' });
}

/**
 * A photo made fit to send: GIFs sanitised, pictures that are too large in pixels or bytes
 * re-encoded as JPEG. Anything else, and every picture the re-encoding cannot improve, goes as it is.
 */
export async function prepareImage(file: File, codec: ImageCodec): Promise<File> {
  if (file.type === 'image/gif') return sanitizedGif(file);
  if (!isPicture(file)) return file;
  try {
    const size = await readSize(file);
    if (size !== null && acceptable(file, size.width, size.height)) return file;
    const jpeg = await codec.toJpeg(file, maxPhotoSide, jpegQuality);
    if (jpeg === null) return file;
    const notSmaller = size !== null && Math.max(size.width, size.height) <= maxPhotoSide && jpeg.size >= file.size;
    if (notSmaller && (file.type === 'image/jpeg' || file.type === 'image/webp')) return file;
    return new File([jpeg], renamed(file.name, '.jpg'), { type: 'image/jpeg' });
  } catch {
    return file;
  }
}

/**
 * The picture as it may leave the device: JPEG, PNG and WebP cleaned losslessly of EXIF (but the
 * orientation), XMP, IPTC and comments; GIFs rebuilt; any other picture re-encoded from its pixels.
 * A picture that can be neither cleaned nor re-encoded is refused.
 */
export async function photoWithoutMetadata(file: File, codec: ImageCodec): Promise<File> {
  if (!isPicture(file)) return file;
  const bytes = await bytesOf(file);
  const format = formatOf(bytes);
  if (format === 'gif') return new File([sanitizeGif(bytes) as BlobPart], file.name, { type: file.type || 'image/gif' });
  if (format !== null) return new File([withoutMetadata(bytes) as BlobPart], file.name, { type: file.type || `image/${format}` });
  const jpeg = await codec.toJpeg(file, Number.POSITIVE_INFINITY, jpegQuality);
  if (jpeg === null) throw new ApiError(0, mediaTexts.imageNotCleaned);
  return new File([jpeg], renamed(file.name, '.jpg'), { type: 'image/jpeg' });
}
