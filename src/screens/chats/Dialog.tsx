import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { trapTab } from '../settings/focusTrap';

/** A modal sheet: focus moves in and is trapped, Escape closes, focus returns to where it was. */
export function Dialog({ label, onClose, children, sheet }: { label: string; onClose(): void; children: ReactNode; sheet: string }) {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const first = panel.current?.querySelector<HTMLElement>('[data-autofocus]') ?? panel.current;
    first?.focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, []);

  return createPortal(
    <div className="chat-dialog" onPointerDown={(event) => event.target === event.currentTarget && close.current()}>
      <div
        ref={panel}
        className="chat-dialog__panel"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        data-sheet={sheet}
        tabIndex={-1}
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.stopPropagation();
            close.current();
          } else if (event.key === 'Tab' && panel.current) trapTab(event, panel.current);
        }}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}

/** A yes-or-no question with the system's fixed texts. */
export function ConfirmDialog({ text, confirmLabel, cancelLabel, onConfirm, onClose }: { text: string; confirmLabel: string; cancelLabel: string; onConfirm(): void; onClose(): void }) {
  return (
    <Dialog label={text} onClose={onClose} sheet="confirm">
      <p className="chat-dialog__text">{text}</p>
      <div className="chat-dialog__actions">
        <button type="button" className="chat-button chat-button--quiet" onClick={onClose} data-autofocus>
          {cancelLabel}
        </button>
        <button
          type="button"
          className="chat-button chat-button--danger"
          data-confirm="yes"
          onClick={() => {
            onClose();
            onConfirm();
          }}
        >
          {confirmLabel}
        </button>
      </div>
    </Dialog>
  );
}
