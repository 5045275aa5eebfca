import { type KeyboardEvent, type PointerEvent, useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { CallController, CallMediaElement } from '../../lib/calls/controller';
import { callEmojis } from '../../lib/calls/emojis';
import { type CallInfo, type CallState, callShown, type DeviceEntry } from '../../lib/calls/records';
import { callTexts } from '../../lib/calls/texts';
import type { Session } from '../../lib/session/record';
import { useLocale } from '../common/LocaleContext';
import { Avatar } from '../chats/Avatar';
import { clampPip, movedPastThreshold, type Point, SwapGestures } from './pip';
import { formatDuration } from '../../lib/calls/duration';
import { pageWakeLockPlatform, ScreenWakeLock } from './wakeLock';
import './calls.css';

const rereadEveryMs = 400;
const emojisEveryMs = 2_000;

export function useCallState(calls: CallController): CallState {
  return useSyncExternalStore(calls.store.subscribe, calls.store.getState);
}

type Translate = ReturnType<typeof useLocale>['t'];

function statusText(state: CallState, t: Translate): string {
  if (state.error) return state.error;
  switch (state.phase) {
    case 'outgoing':
      return t('call.status.outgoing');
    case 'incoming':
      if (state.accepting) return t('call.status.connecting');
      return t(state.info?.media === 'video' ? 'call.status.incomingVideo' : 'call.status.incomingAudio');
    case 'active':
      return formatDuration(state.elapsed);
    default:
      return '';
  }
}

/** The label of a speaker in the list: its own, or the system default, or its number. */
export function outputLabel(output: DeviceEntry, index: number, t: Translate): string {
  if (output.label) return output.label;
  if (output.deviceId === '' || output.deviceId === 'default') return t('call.outputDefault');
  return t('call.outputNumber', { n: String(index + 1) });
}

const focusableSelector = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

function hasRunningVideo(stream: MediaStream | null): boolean {
  return stream?.getVideoTracks().some((track) => track.readyState === 'live' && track.enabled && !track.muted) ?? false;
}

/** The full-window dialog of the call while one is shown: who, status, pictures, verification symbols and the actions. */
export function CallScreen({ calls, session }: { calls: CallController; session: Session }) {
  const state = useCallState(calls);
  return callShown(state) ? <CallDialog calls={calls} session={session} state={state} info={state.info!} /> : null;
}

function CallDialog({ calls, session, state, info }: { calls: CallController; session: Session; state: CallState; info: CallInfo }) {
  const { t } = useLocale();
  const video = info.media === 'video';
  const dialogRef = useRef<HTMLDivElement>(null);
  const defaultButton = useRef<HTMLButtonElement>(null);
  const largeRef = useRef<HTMLVideoElement>(null);
  const pipRef = useRef<HTMLVideoElement>(null);
  const audioRef = useRef<HTMLAudioElement>(null);
  const buttonsRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<'remote' | 'local'>('remote');
  const [position, setPosition] = useState<Point | null>(null);
  const [openList, setOpenList] = useState<'microphone' | 'output' | null>(null);
  const [peerVideo, setPeerVideo] = useState(false);
  // The small picture appears once there is something of ours to show in it.
  const [hasLocal, setHasLocal] = useState(() => calls.localStream() !== null);
  const [emojis, setEmojis] = useState<string[] | null>(null);
  const listOpener = useRef<HTMLButtonElement | null>(null);
  const gestures = useRef(new SwapGestures());

  // A new call starts with the default layout.
  useEffect(() => {
    setView('remote');
    setPosition(null);
    setOpenList(null);
    setEmojis(null);
  }, [info.callId]);

  // The media elements follow the layout; closing the screen detaches them.
  useLayoutEffect(() => {
    const large = largeRef.current as CallMediaElement | null;
    const small = pipRef.current as CallMediaElement | null;
    if (video) calls.attachEl(view === 'remote' ? small : large, view === 'remote' ? large : small);
    else calls.attachEl(null, audioRef.current as CallMediaElement | null);
  }, [calls, video, view, info.callId, state.phase, hasLocal]);
  useEffect(() => () => calls.attachEl(null, null), [calls]);

  useEffect(() => {
    const reread = () => {
      setPeerVideo(hasRunningVideo(calls.remoteStream()));
      setHasLocal(calls.localStream() !== null);
    };
    reread();
    const timer = setInterval(reread, rereadEveryMs);
    return () => clearInterval(timer);
  }, [calls, state]);

  // Focus: into the dialog on open and on each phase; back where it was when the screen closes.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    return () => {
      requestAnimationFrame(() => {
        if (before && before.isConnected && !before.closest('[inert]')) before.focus();
      });
    };
  }, []);
  useEffect(() => {
    defaultButton.current?.focus();
  }, [state.phase, info.callId]);

  // Device lists are read on open and on every change the platform reports.
  useEffect(() => {
    void calls.refreshDevices();
    const devices = navigator.mediaDevices;
    if (!devices?.addEventListener) return;
    const changed = () => void calls.refreshDevices();
    devices.addEventListener('devicechange', changed);
    return () => devices.removeEventListener('devicechange', changed);
  }, [calls]);

  const verifiable = state.phase === 'active' && !info.sfu && !info.group;
  useEffect(() => {
    if (!verifiable) return setEmojis(null);
    const read = () => {
      const sdp = calls.sdpTexts();
      setEmojis(sdp ? callEmojis(sdp.local, sdp.remote) : null);
    };
    read();
    const timer = setInterval(read, emojisEveryMs);
    return () => clearInterval(timer);
  }, [calls, verifiable, info.callId]);

  useEffect(() => {
    if (!video) return;
    const platform = pageWakeLockPlatform();
    if (!platform) return;
    const lock = new ScreenWakeLock(platform);
    lock.start();
    return () => lock.stop();
  }, [video, info.callId]);

  const pipFrame = useCallback((): Parameters<typeof clampPip>[1] | null => {
    const dialog = dialogRef.current;
    const pip = pipRef.current;
    const buttons = buttonsRef.current;
    if (!dialog || !pip || !buttons) return null;
    const box = dialog.getBoundingClientRect();
    return {
      dialogWidth: box.width,
      dialogHeight: box.height,
      paddingTop: parseFloat(getComputedStyle(dialog).paddingTop) || 0,
      buttonsTop: buttons.getBoundingClientRect().top - box.top,
      pipWidth: pip.offsetWidth,
      pipHeight: pip.offsetHeight,
    };
  }, []);

  useEffect(() => {
    const resized = () =>
      setPosition((current) => {
        const frame = pipFrame();
        return current && frame ? clampPip(current, frame) : current;
      });
    window.addEventListener('resize', resized);
    return () => window.removeEventListener('resize', resized);
  }, [pipFrame]);

  const drag = useRef<{ start: Point; origin: Point; dragging: boolean; id: number } | null>(null);
  const swap = () => setView((v) => (v === 'remote' ? 'local' : 'remote'));

  const pointerDown = (event: PointerEvent<HTMLVideoElement>) => {
    const pip = event.currentTarget;
    const box = pip.getBoundingClientRect();
    const dialogBox = dialogRef.current!.getBoundingClientRect();
    drag.current = { start: { x: event.clientX, y: event.clientY }, origin: { x: box.left - dialogBox.left, y: box.top - dialogBox.top }, dragging: false, id: event.pointerId };
    pip.setPointerCapture?.(event.pointerId);
  };
  const pointerMove = (event: PointerEvent<HTMLVideoElement>) => {
    const current = drag.current;
    if (!current || current.id !== event.pointerId) return;
    const here = { x: event.clientX, y: event.clientY };
    if (!current.dragging && !movedPastThreshold(current.start, here)) return;
    current.dragging = true;
    const frame = pipFrame();
    if (frame) setPosition(clampPip({ x: current.origin.x + here.x - current.start.x, y: current.origin.y + here.y - current.start.y }, frame));
  };
  const pointerUp = (event: PointerEvent<HTMLVideoElement>) => {
    const current = drag.current;
    drag.current = null;
    if (!current || current.id !== event.pointerId) return;
    if (current.dragging) return gestures.current.dragEnded(event.timeStamp);
    if (gestures.current.tap(event.pointerType, { x: event.clientX, y: event.clientY }, event.timeStamp)) swap();
  };

  const trapFocus = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape' && openList !== null) {
      event.stopPropagation();
      setOpenList(null);
      listOpener.current?.focus();
      return;
    }
    if (event.key !== 'Tab') return;
    const items = Array.from(dialogRef.current?.querySelectorAll<HTMLElement>(focusableSelector) ?? []);
    if (items.length === 0) return;
    const first = items[0]!;
    const last = items[items.length - 1]!;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  const toggleList = (list: 'microphone' | 'output', opener: HTMLButtonElement) => {
    listOpener.current = opener;
    setOpenList((open) => (open === list ? null : list));
  };
  const choose = (act: () => void) => {
    act();
    setOpenList(null);
    listOpener.current?.focus();
  };

  const status = statusText(state, t);
  const shareSupported = typeof navigator !== 'undefined' && typeof navigator.mediaDevices?.getDisplayMedia === 'function';
  const letter = Array.from(info.peerName.trim())[0]?.toLocaleUpperCase() ?? '?';
  const pipShowsPeer = view === 'local';
  const outputs = state.audioOutputs.length > 0 ? state.audioOutputs : [{ deviceId: '', label: '' }];

  return (
    <div className="call-screen" role="dialog" aria-modal="true" aria-labelledby="call-title" aria-describedby="call-status" ref={dialogRef} onKeyDown={trapFocus} data-phase={state.phase} data-call-screen>
      <div className="call-screen__head">
        <h2 id="call-title" className="call-screen__title" dir="auto">
          {info.peerName}
        </h2>
        <p id="call-status" className="call-screen__status" data-error={state.error !== null} aria-live={state.error ? 'assertive' : state.phase === 'active' ? 'off' : 'polite'} data-call-status>
          {status}
        </p>
        {emojis && (
          <div className="call-screen__verify">
            <p className="call-screen__emojis" aria-label={callTexts.verifyLabel} role="img" data-call-emojis>
              {emojis.join(' ')}
            </p>
            <p className="call-screen__hint">{callTexts.verifyHint}</p>
          </div>
        )}
      </div>
      {video ? (
        <div className="call-screen__stage">
          <video ref={largeRef} className="call-screen__large" autoPlay playsInline muted={view === 'local'} data-call-large={view} />
          {(view === 'remote' ? !peerVideo : false) && (
            <span className="call-screen__initial" aria-hidden="true" style={{ background: info.peerColor }}>
              {letter}
            </span>
          )}
          {(hasLocal || pipShowsPeer) && (
            <video
              ref={pipRef}
              className="call-screen__pip"
              autoPlay
              playsInline
              muted={view === 'remote'}
              tabIndex={0}
              role="button"
              aria-label={t(pipShowsPeer ? 'call.pip.enlargePeer' : 'call.pip.enlargeSelf')}
              style={position ? { left: position.x, top: position.y, right: 'auto', bottom: 'auto' } : undefined}
              onPointerDown={pointerDown}
              onPointerMove={pointerMove}
              onPointerUp={pointerUp}
              onPointerCancel={() => (drag.current = null)}
              onDoubleClick={(event) => gestures.current.doubleClick(event.timeStamp) && swap()}
              onKeyDown={(event) => {
                if (event.key !== 'Enter' && event.key !== ' ') return;
                event.preventDefault();
                swap();
              }}
              data-call-pip={view === 'remote' ? 'local' : 'remote'}
            />
          )}
          {pipShowsPeer && !peerVideo && (
            <span className="call-screen__pip-initial" aria-hidden="true" style={position ? { left: position.x, top: position.y, right: 'auto', bottom: 'auto' } : undefined}>
              {letter}
            </span>
          )}
        </div>
      ) : (
        <div className="call-screen__voice">
          <Avatar name={info.peerName} colour={info.peerColor} size={128} />
          <audio ref={audioRef} autoPlay hidden />
        </div>
      )}
      {openList === 'output' && (
        <div className="call-screen__list" role="listbox" aria-label={t('call.outputList')} data-call-list="output">
          {outputs.map((output, index) => (
            <button key={output.deviceId || index} type="button" role="option" aria-selected={output.deviceId === state.selectedAudioOutputId} onClick={() => choose(() => calls.setAudioOutput(output.deviceId))}>
              {outputLabel(output, index, t)}
            </button>
          ))}
        </div>
      )}
      {openList === 'microphone' && (
        <div className="call-screen__list" role="listbox" aria-label={t('call.microphoneList')} data-call-list="microphone">
          {state.audioInputs.map((input) => (
            <button key={input.deviceId} type="button" role="option" aria-selected={input.deviceId === state.selectedMicId} onClick={() => choose(() => void calls.setMicrophone(input.deviceId))}>
              {input.label}
            </button>
          ))}
        </div>
      )}
      <div className="call-screen__buttons" ref={buttonsRef}>
        {state.phase === 'incoming' ? (
          <>
            <button type="button" className="call-button call-button--end" onClick={() => calls.reject()} data-call-action="reject">
              {t('call.action.reject')}
            </button>
            <button ref={defaultButton} type="button" className="call-button call-button--accept" disabled={state.accepting} onClick={() => void calls.accept(session)} data-call-action="accept">
              {state.accepting ? t('call.status.connecting') : t('call.action.accept')}
            </button>
          </>
        ) : (
          <>
            <button ref={defaultButton} type="button" className="call-button" aria-pressed={state.muted} data-off={state.muted} onClick={() => calls.toggleMute()} data-call-action="microphone">
              {t('call.action.microphone')}
            </button>
            {video && (
              <button type="button" className="call-button" aria-pressed={state.cameraOff} data-off={state.cameraOff} onClick={() => calls.toggleCamera()} data-call-action="camera">
                {t('call.action.camera')}
              </button>
            )}
            {(video || info.group) && shareSupported && (
              <button type="button" className="call-button" aria-pressed={state.sharing} onClick={() => void calls.toggleScreenShare()} data-call-action="share">
                {state.sharing ? callTexts.stopSharing : callTexts.shareScreen}
              </button>
            )}
            {state.outputSelectionSupported && (
              <button type="button" className="call-button" aria-haspopup="listbox" aria-expanded={openList === 'output'} onClick={(event) => toggleList('output', event.currentTarget)} data-call-action="output">
                {t('call.action.chooseOutput')}
              </button>
            )}
            {state.audioInputs.length > 1 && (
              <button type="button" className="call-button" aria-haspopup="listbox" aria-expanded={openList === 'microphone'} onClick={(event) => toggleList('microphone', event.currentTarget)} data-call-action="choose-microphone">
                {t('call.action.chooseMicrophone')}
              </button>
            )}
            <button type="button" className="call-button call-button--end" onClick={() => calls.hangup()} data-call-action="end">
              {t('call.action.end')}
            </button>
          </>
        )}
      </div>
    </div>
  );
}
