import QRCode from 'qrcode';

export const codeImageWidth = 240;

export const contactCodeWidth = 320;

function codeImage(payload: string, width: number, dark: string): Promise<string> {
  return QRCode.toDataURL([{ data: new TextEncoder().encode(payload), mode: 'byte' }], {
    errorCorrectionLevel: 'M',
    margin: 1,
    // The library floors width / modules × modules, which float rounding can leave one short.
    width: width + 0.5,
    color: { dark, light: '#ffffff' },
  });
}

/** The code as a PNG data address: level M, byte mode, 240 pixels with a one-module margin. */
export function linkCodeImage(payload: string): Promise<string> {
  return codeImage(payload, codeImageWidth, '#111b21');
}

/** One's contact code: 320 pixels with a one-module margin, dark blue on white. */
export function contactCodeImage(payload: string): Promise<string> {
  return codeImage(payload, contactCodeWidth, '#0e1621');
}
