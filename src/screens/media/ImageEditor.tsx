import { type PointerEvent, useEffect, useRef, useState } from 'react';
import {
  brushRadius,
  defaultBrush,
  editedName,
  exportQuality,
  maxBrush,
  minBrush,
  penColours,
  pixelate,
  pixelateArea,
  pixelBlock,
  rotateClockwise,
  strokeWidth,
  UndoStack,
  workingSize,
} from '../../lib/media/imageEditor';
import { Dialog } from '../chats/Dialog';
import { editorTexts } from './editorTexts';

type Tool = 'blur' | 'draw';
type Phase = 'loading' | 'ready' | 'saving';

function context(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const found = canvas.getContext('2d', { willReadFrequently: true });
  if (found === null) throw new Error('no 2d canvas');
  return found;
}

function restore(canvas: HTMLCanvasElement, picture: ImageData): void {
  canvas.width = picture.width;
  canvas.height = picture.height;
  context(canvas).putImageData(picture, 0, 0);
}

/**
 * Hides faces and areas by pixelating them, draws over the photo and turns it, then hands back
 * a JPEG made from the pixels alone, so nothing of the original file's metadata goes with it.
 */
export default function ImageEditor({ file, onCancel, onSave }: { file: File; onCancel(): void; onSave(edited: File): void }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const undo = useRef(new UndoStack<ImageData>());
  const last = useRef<{ x: number; y: number } | null>(null);
  const [depth, setDepth] = useState(0);
  const [tool, setTool] = useState<Tool>('blur');
  const [colour, setColour] = useState<string>(penColours[0]);
  const [size, setSize] = useState(defaultBrush);
  const [phase, setPhase] = useState<Phase>('loading');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    createImageBitmap(file, { imageOrientation: 'from-image' }).then(
      (image) => {
        const target = canvas.current;
        if (!live || target === null) return image.close();
        const { width, height } = workingSize(image.width, image.height);
        target.width = width;
        target.height = height;
        context(target).drawImage(image, 0, 0, width, height);
        image.close();
        undo.current.clear();
        setDepth(0);
        setPhase('ready');
      },
      () => live && setError(editorTexts.unreadable),
    );
    return () => {
      live = false;
    };
  }, [file]);

  const remember = () => {
    const target = canvas.current!;
    undo.current.push(context(target).getImageData(0, 0, target.width, target.height));
    setDepth(undo.current.depth);
  };

  const paint = (x: number, y: number) => {
    const target = canvas.current!;
    const radius = brushRadius(size, target.width);
    const draw = context(target);
    if (tool === 'draw') {
      const from = last.current ?? { x, y };
      draw.strokeStyle = colour;
      draw.lineWidth = strokeWidth(radius);
      draw.lineCap = 'round';
      draw.lineJoin = 'round';
      draw.beginPath();
      draw.moveTo(from.x, from.y);
      draw.lineTo(x, y);
      draw.stroke();
    } else {
      const area = pixelateArea(target.width, target.height, x, y, radius);
      if (area === null) return;
      const square = draw.getImageData(area.left, area.top, area.width, area.height);
      pixelate(square, area, x, y, radius, pixelBlock(target.width, target.height));
      draw.putImageData(square, area.left, area.top);
    }
    last.current = { x, y };
  };

  // The canvas shows its picture contained in its box: undo that fit to find the picture pixel.
  const pointAt = (event: PointerEvent<HTMLCanvasElement>) => {
    const { width, height } = event.currentTarget;
    const rect = event.currentTarget.getBoundingClientRect();
    const shown = Math.min(rect.width / width, rect.height / height);
    return { x: (event.clientX - rect.left - (rect.width - width * shown) / 2) / shown, y: (event.clientY - rect.top - (rect.height - height * shown) / 2) / shown };
  };
  const pointerDown = (event: PointerEvent<HTMLCanvasElement>) => {
    if (phase !== 'ready') return;
    event.currentTarget.setPointerCapture(event.pointerId);
    remember();
    last.current = null;
    const { x, y } = pointAt(event);
    paint(x, y);
  };
  const pointerMove = (event: PointerEvent<HTMLCanvasElement>) => {
    if (last.current === null) return;
    const { x, y } = pointAt(event);
    paint(x, y);
  };
  const pointerEnd = () => {
    last.current = null;
  };

  const rotate = () => {
    const target = canvas.current!;
    remember();
    const turned = rotateClockwise(context(target).getImageData(0, 0, target.width, target.height));
    restore(target, new ImageData(turned.data, turned.width, turned.height));
  };
  const stepBack = () => {
    const picture = undo.current.pop();
    if (picture !== undefined) restore(canvas.current!, picture);
    setDepth(undo.current.depth);
  };
  const apply = () => {
    setPhase('saving');
    setError(null);
    canvas.current!.toBlob(
      (blob) => {
        if (blob === null) {
          setPhase('ready');
          setError(editorTexts.exportFailed);
          return;
        }
        onSave(new File([blob], editedName(file.name), { type: 'image/jpeg' }));
      },
      'image/jpeg',
      exportQuality,
    );
  };

  const ready = phase === 'ready';
  return (
    <Dialog label={editorTexts.label} onClose={onCancel} sheet="image-editor">
      <h2 className="chat-dialog__title">{editorTexts.title}</h2>
      <div className="image-editor__tools" role="group">
        {(['blur', 'draw'] as const).map((choice) => (
          <button
            key={choice}
            type="button"
            className={tool === choice ? 'chat-button chat-button--small' : 'chat-button chat-button--small chat-button--quiet'}
            aria-pressed={tool === choice}
            onClick={() => setTool(choice)}
            data-editor={choice}
          >
            {editorTexts[choice]}
          </button>
        ))}
        {tool === 'draw' &&
          penColours.map((pen) => (
            <button key={pen} type="button" className="image-editor__colour" style={{ background: pen }} aria-label={pen} aria-pressed={colour === pen} onClick={() => setColour(pen)} data-editor="colour" />
          ))}
        <label className="image-editor__size">
          {editorTexts.size}
          <input type="range" min={minBrush} max={maxBrush} value={size} onChange={(event) => setSize(Number(event.target.value))} data-editor="size" />
        </label>
      </div>
      <div className="image-editor__stage">
        <canvas
          ref={canvas}
          className="image-editor__canvas"
          onPointerDown={pointerDown}
          onPointerMove={pointerMove}
          onPointerUp={pointerEnd}
          onPointerCancel={pointerEnd}
          data-editor="canvas"
          data-ready={ready}
        />
      </div>
      <p className="chat-dialog__text">{editorTexts.note}</p>
      {error !== null && (
        <p className="chat-dialog__error" role="alert" data-editor="error">
          {error}
        </p>
      )}
      <div className="chat-dialog__actions">
        <button type="button" className="chat-button chat-button--quiet" onClick={rotate} disabled={!ready} data-editor="rotate">
          {editorTexts.rotate}
        </button>
        <button type="button" className="chat-button chat-button--quiet" onClick={stepBack} disabled={!ready || depth === 0} data-editor="undo">
          {`${editorTexts.undo} (${depth})`}
        </button>
        <button type="button" className="chat-button chat-button--quiet" onClick={onCancel} data-autofocus data-editor="cancel">
          {editorTexts.cancel}
        </button>
        <button type="button" className="chat-button" onClick={apply} disabled={!ready} data-editor="apply">
          {phase === 'saving' ? editorTexts.applying : editorTexts.apply}
        </button>
      </div>
    </Dialog>
  );
}
