import { describe, expect, it } from 'vitest';
import { decodeBase64 } from '../encoding/base64';
import { linkCodeImage } from './image';
import { linkPayloadText } from './payload';

/** Width and height from the PNG's header chunk. */
function pngSize(dataAddress: string): [number, number] {
  const bytes = decodeBase64(dataAddress.replace(/^data:image\/png;base64,/, ''));
  if (bytes === null) throw new Error('not a base64 PNG');
  const view = new DataView(bytes.buffer);
  return [view.getUint32(16), view.getUint32(20)];
}

describe('the link code image', () => {
  const pk = 'q0Lk3J6v+Yb/2mEo8kC1xZ4tR7uW9aP5sD3fG6hJ8k0=';
  // Secrets of several lengths give codes of several versions, and so several module counts.
  it.each([8, 24, 43, 64, 120])('is 240 pixels square with a %s-character secret', async (length) => {
    const payload = linkPayloadText({ id: '5b0c3f0e-8a51-4a4e-9d6b-0f3c2a1b9e77', secret: 'x'.repeat(length), pk });
    const image = await linkCodeImage(payload);
    expect(image.startsWith('data:image/png;base64,')).toBe(true);
    expect(pngSize(image)).toEqual([240, 240]);
  });
});
