import type { DeviceEntry } from './records';
import { callTexts } from './texts';

/** Microphones by label, or "Mikrofon n" counted from 1 when unlabelled. */
export function audioInputsOf(devices: readonly MediaDeviceInfo[]): DeviceEntry[] {
  return devices
    .filter((d) => d.kind === 'audioinput')
    .map((d, index) => ({ deviceId: d.deviceId, label: d.label || `${callTexts.microphone} ${index + 1}` }));
}

/** Speakers without repeated ids; unlabelled ones keep an empty label. */
export function audioOutputsOf(devices: readonly MediaDeviceInfo[]): DeviceEntry[] {
  const seen = new Set<string>();
  const result: DeviceEntry[] = [];
  for (const d of devices) {
    if (d.kind !== 'audiooutput' || seen.has(d.deviceId)) continue;
    seen.add(d.deviceId);
    result.push({ deviceId: d.deviceId, label: d.label });
  }
  return result;
}

/** The current or stored speaker when listed, else "default", else the first; an empty list keeps the wanted id. */
export function chooseOutput(outputs: readonly DeviceEntry[], wanted: string): string {
  if (outputs.length === 0) return wanted;
  if (outputs.some((o) => o.deviceId === wanted)) return wanted;
  if (outputs.some((o) => o.deviceId === 'default')) return 'default';
  return outputs[0]!.deviceId;
}

/** The current microphone when listed, else the first, else none. */
export function chooseInput(inputs: readonly DeviceEntry[], current: string): string {
  if (inputs.some((i) => i.deviceId === current)) return current;
  return inputs[0]?.deviceId ?? '';
}

const processing = { echoCancellation: true, noiseSuppression: true, autoGainControl: true } as const;

export function audioConstraints(micId: string): MediaTrackConstraints {
  const audio: MediaTrackConstraints = { ...processing, channelCount: 1, sampleRate: 48_000 };
  if (micId !== '') audio.deviceId = { exact: micId };
  return audio;
}

export const videoConstraints: MediaTrackConstraints = { width: { ideal: 640 }, height: { ideal: 360 }, frameRate: { ideal: 24 }, facingMode: 'user' };

/**
 * The call's local media: the stored microphone first, any microphone if that fails; every audio
 * track is then asked for voice isolation on top of the usual processing, without it if refused.
 */
export async function acquireLocalMedia(media: Pick<MediaDevices, 'getUserMedia'>, micId: string, video: boolean): Promise<MediaStream> {
  const videoPart = video ? { video: videoConstraints } : {};
  let stream: MediaStream;
  try {
    stream = await media.getUserMedia({ audio: audioConstraints(micId), ...videoPart });
  } catch {
    stream = await media.getUserMedia({ audio: audioConstraints(''), ...videoPart });
  }
  for (const track of stream.getAudioTracks()) await tuneAudioTrack(track);
  return stream;
}

async function tuneAudioTrack(track: MediaStreamTrack): Promise<void> {
  try {
    await track.applyConstraints({ ...processing, voiceIsolation: true } as MediaTrackConstraints);
  } catch {
    await track.applyConstraints({ ...processing }).catch(() => undefined);
  }
}
