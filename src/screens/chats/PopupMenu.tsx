import { Fragment, useEffect, useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';

export interface MenuItem {
  /** A stable hook for tests and the key of the entry. */
  id: string;
  label: string;
  onSelect(): void;
  danger?: boolean;
  /** Set for a choice among several (a radio entry): whether it is the current one. */
  checked?: boolean;
  /** The heading of the run of entries this one starts or belongs to. */
  group?: string;
}

export interface MenuPlacement {
  x: number;
  y: number;
}

/**
 * A popup menu at a point: arrow keys, Home and End move, Enter or a click chooses, Escape, Tab or a
 * click outside closes. Focus goes to the first entry and, unless the chosen entry moved it on, back
 * to `returnFocus` when it closes.
 */
export function PopupMenu({
  label,
  items,
  at,
  onClose,
  returnFocus,
  menuId,
}: {
  label: string;
  items: readonly MenuItem[];
  at: MenuPlacement;
  onClose(): void;
  returnFocus: HTMLElement | null;
  menuId: string;
}) {
  const menu = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const opener = useRef(returnFocus);

  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    // Kept inside the window whatever the click position.
    const box = element.getBoundingClientRect();
    const left = Math.max(8, Math.min(at.x, window.innerWidth - box.width - 8));
    const top = Math.max(8, Math.min(at.y, window.innerHeight - box.height - 8));
    element.style.left = `${left}px`;
    element.style.top = `${top}px`;
    element.querySelector<HTMLElement>('[role^="menuitem"]')?.focus();
  }, [at.x, at.y]);

  useEffect(() => {
    const outside = (event: PointerEvent) => {
      if (menu.current && event.target instanceof Node && !menu.current.contains(event.target)) close.current();
    };
    document.addEventListener('pointerdown', outside, true);
    const back = opener.current;
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      // An entry that moved focus on (reply and edit go to the composer) keeps it there; the opener
      // may be gone (a deleted row), and then focus stays where the page puts it.
      const lost = document.activeElement === null || document.activeElement === document.body;
      if (lost && back?.isConnected) back.focus();
    };
  }, []);

  const move = (event: KeyboardEvent<HTMLDivElement>) => {
    const entries = Array.from(menu.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? []);
    const index = entries.indexOf(document.activeElement as HTMLElement);
    const go = (next: number) => {
      event.preventDefault();
      entries[(next + entries.length) % entries.length]?.focus();
    };
    if (event.key === 'ArrowDown') go(index + 1);
    else if (event.key === 'ArrowUp') go(index - 1);
    else if (event.key === 'Home') go(0);
    else if (event.key === 'End') go(entries.length - 1);
    else if (event.key === 'Escape' || event.key === 'Tab') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };

  return createPortal(
    <div ref={menu} className="popup-menu" role="menu" aria-label={label} data-menu={menuId} onKeyDown={move} style={{ left: at.x, top: at.y }}>
      {items.map((item, index) => (
        <Fragment key={item.id}>
          {item.group !== undefined && item.group !== items[index - 1]?.group && (
            <div role="presentation" className="popup-menu__group">
              {item.group}
            </div>
          )}
        <button
          type="button"
          role={item.checked === undefined ? 'menuitem' : 'menuitemradio'}
          aria-checked={item.checked}
          tabIndex={-1}
          className={item.danger ? 'popup-menu__item popup-menu__item--danger' : 'popup-menu__item'}
          data-menu-item={item.id}
          onClick={() => {
            onClose();
            item.onSelect();
          }}
        >
          {item.label}
        </button>
        </Fragment>
      ))}
    </div>,
    document.body,
  );
}

/** Where a menu opened from the keyboard appears: under the element. */
export function placementBelow(element: HTMLElement): MenuPlacement {
  const box = element.getBoundingClientRect();
  return { x: box.left, y: box.bottom + 4 };
}
