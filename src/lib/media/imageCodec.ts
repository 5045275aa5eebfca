import { fitWithin, type ImageCodec } from './prepareImage';

const backdrop = '#10181c';

interface Picture {
  source: CanvasImageSource;
  width: number;
  height: number;
  release(): void;
}

async function bitmap(file: Blob, imageOrientation: ImageOrientation): Promise<Picture> {
  const image = await createImageBitmap(file, { imageOrientation });
  return { source: image, width: image.width, height: image.height, release: () => image.close() };
}

async function element(file: Blob): Promise<Picture> {
  const url = URL.createObjectURL(file);
  const image = new Image();
  image.src = url;
  try {
    await image.decode();
  } catch (error) {
    URL.revokeObjectURL(url);
    throw error;
  }
  return { source: image, width: image.naturalWidth, height: image.naturalHeight, release: () => URL.revokeObjectURL(url) };
}

/** Decoding tried in turn: orientation applied, without it, through an image element, and once more read as JPEG. */
async function decode(file: Blob): Promise<Picture | null> {
  const attempts: (() => Promise<Picture>)[] = [() => bitmap(file, 'from-image'), () => bitmap(file, 'none'), () => element(file)];
  if (!/^image\/(jpeg|hei[cf])/i.test(file.type)) attempts.push(() => bitmap(new Blob([file], { type: 'image/jpeg' }), 'from-image'));
  for (const attempt of attempts) {
    try {
      const picture = await attempt();
      if (picture.width > 0 && picture.height > 0) return picture;
      picture.release();
    } catch {
      // The next way may read it.
    }
  }
  return null;
}

function canvasOf(width: number, height: number): { context: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null; encode(quality: number): Promise<Blob | null> } {
  if (typeof OffscreenCanvas === 'function') {
    const canvas = new OffscreenCanvas(width, height);
    return { context: canvas.getContext('2d'), encode: (quality) => canvas.convertToBlob({ type: 'image/jpeg', quality }).catch(() => null) };
  }
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return { context: canvas.getContext('2d'), encode: (quality) => new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality)) };
}

/** The page's codec: the browser decodes, a canvas scales and encodes. */
export const browserImageCodec: ImageCodec = {
  async toJpeg(file, maxSide, quality) {
    const picture = await decode(file);
    if (picture === null) return null;
    try {
      const { width, height } = fitWithin(picture.width, picture.height, maxSide);
      const canvas = canvasOf(width, height);
      if (canvas.context === null) return null;
      canvas.context.fillStyle = backdrop;
      canvas.context.fillRect(0, 0, width, height);
      canvas.context.imageSmoothingEnabled = true;
      canvas.context.imageSmoothingQuality = 'high';
      canvas.context.drawImage(picture.source, 0, 0, width, height);
      return await canvas.encode(quality);
    } finally {
      picture.release();
    }
  },
};
