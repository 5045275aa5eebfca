/** Fixed texts of the camera scanner. */
export const scannerTexts = {
  unsupported: 'Bu tarayıcı karekod taramayı desteklemiyor. Metni yapıştır veya telefondaki Tavu ile tara.',
  close: 'Kapat',
} as const;

/** Dictionary keys of the sentences for a camera that cannot be used. */
const cameraErrorKeys = {
  missing: 'scanner.noCamera',
  denied: 'scanner.cameraDenied',
  busy: 'scanner.cameraBusy',
  failed: 'scanner.cameraFailed',
} as const;

export type CameraErrorKey = (typeof cameraErrorKeys)[keyof typeof cameraErrorKeys];

/** Reads a QR code from the current video frame; null when none is in view. */
export type QrDetector = (video: HTMLVideoElement) => Promise<string | null>;

export const firstTryMs = 400;
export const retryMs = 250;

interface NativeDetector {
  detect(source: HTMLVideoElement): Promise<{ rawValue: string }[]>;
}
interface NativeDetectorClass {
  new (options: { formats: string[] }): NativeDetector;
  getSupportedFormats(): Promise<string[]>;
}

// Large frames cost time without helping a code held up to the camera.
const maxFrameSide = 640;

async function frameDetector(): Promise<QrDetector | null> {
  const canvas = document.createElement('canvas');
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (context === null) return null;
  // The decoder is only needed once a camera is open; it stays out of the start-up code.
  const { default: jsQR } = await import('jsqr');
  return async (video) => {
    const { videoWidth, videoHeight } = video;
    if (videoWidth === 0 || videoHeight === 0) return null;
    const scale = Math.min(1, maxFrameSide / Math.max(videoWidth, videoHeight));
    canvas.width = Math.round(videoWidth * scale);
    canvas.height = Math.round(videoHeight * scale);
    context.drawImage(video, 0, 0, canvas.width, canvas.height);
    const frame = context.getImageData(0, 0, canvas.width, canvas.height);
    return jsQR(frame.data, frame.width, frame.height, { inversionAttempts: 'dontInvert' })?.data ?? null;
  };
}

/**
 * The platform's QR detector when it has one; otherwise frames are decoded in the page, since
 * desktop engines mostly ship without it. Null only when neither can work.
 */
export async function qrDetector(): Promise<QrDetector | null> {
  const Native = (globalThis as { BarcodeDetector?: NativeDetectorClass }).BarcodeDetector;
  if (Native !== undefined) {
    try {
      if ((await Native.getSupportedFormats()).includes('qr_code')) {
        const native = new Native({ formats: ['qr_code'] });
        return async (video) => (await native.detect(video))[0]?.rawValue ?? null;
      }
    } catch {
      // A detector that cannot list its formats is no detector.
    }
  }
  return frameDetector();
}

/**
 * Tries the detector 400 ms after start and then every 250 ms until it finds a code, which is
 * handed on once. A frame that cannot be read counts as no code. Returns the stop function.
 */
export function scanUntilFound(detect: () => Promise<string | null>, onFound: (text: string) => void): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const attempt = async () => {
    let found: string | null = null;
    try {
      found = await detect();
    } catch {
      found = null;
    }
    if (stopped) return;
    if (found !== null && found !== '') {
      stopped = true;
      onFound(found);
      return;
    }
    timer = setTimeout(() => void attempt(), retryMs);
  };
  timer = setTimeout(() => void attempt(), firstTryMs);
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

const errorKeysByName: Readonly<Record<string, CameraErrorKey>> = {
  NotFoundError: cameraErrorKeys.missing,
  OverconstrainedError: cameraErrorKeys.missing,
  NotAllowedError: cameraErrorKeys.denied,
  SecurityError: cameraErrorKeys.denied,
  NotReadableError: cameraErrorKeys.busy,
};

/**
 * The sentence (its dictionary key) for a camera that could not be opened. The engine's own message
 * is never shown: it is in the engine's language and says nothing a person can act on.
 */
export function cameraErrorKey(error: unknown): CameraErrorKey {
  // Camera refusals are DOMExceptions, which not every engine derives from Error.
  const name = typeof error === 'object' && error !== null && 'name' in error ? error.name : '';
  return (typeof name === 'string' ? errorKeysByName[name] : undefined) ?? cameraErrorKeys.failed;
}
