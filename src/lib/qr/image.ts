import QRCode from 'qrcode';

export const codeImageWidth = 240;

/** The code as a PNG data address: level M, byte mode, 240 pixels with a one-module margin. */
export function linkCodeImage(payload: string): Promise<string> {
  return QRCode.toDataURL([{ data: new TextEncoder().encode(payload), mode: 'byte' }], {
    errorCorrectionLevel: 'M',
    margin: 1,
    // The library floors width / modules × modules, which float rounding can leave at 239.
    width: codeImageWidth + 0.5,
    color: { dark: '#111b21', light: '#ffffff' },
  });
}
