interface Before {
  inert: boolean;
  hidden: string | null;
}

const keyEvents = ['keydown', 'keypress', 'keyup'] as const;

/**
 * Makes everything on the page but `layer` unreachable: every other child of the body (the app and
 * the sheets and menus it portals there, now or later) is inert and hidden from assistive
 * technology, and keys aimed outside the layer reach no listener. Returns the undo.
 */
export function coverPage(layer: HTMLElement): () => void {
  const document = layer.ownerDocument;
  const view = document.defaultView;
  if (view === null) return () => undefined;
  const changed = new Map<Element, Before>();

  const cover = (element: Element) => {
    if (element === layer || changed.has(element) || !(element instanceof view.HTMLElement)) return;
    changed.set(element, { inert: element.hasAttribute('inert'), hidden: element.getAttribute('aria-hidden') });
    element.setAttribute('inert', '');
    element.setAttribute('aria-hidden', 'true');
  };
  for (const child of Array.from(document.body.children)) cover(child);
  const observer = new view.MutationObserver((records) => {
    for (const record of records) for (const node of Array.from(record.addedNodes)) if (node instanceof view.Element) cover(node);
  });
  observer.observe(document.body, { childList: true });

  // Shortcuts listen on the document or the window; a key typed with the focus on the body must not reach them.
  const stopOutside = (event: Event) => {
    if (!(event.target instanceof view.Node) || !layer.contains(event.target)) event.stopImmediatePropagation();
  };
  for (const type of keyEvents) view.addEventListener(type, stopOutside, true);

  return () => {
    observer.disconnect();
    for (const type of keyEvents) view.removeEventListener(type, stopOutside, true);
    for (const [element, before] of changed) {
      if (!before.inert) element.removeAttribute('inert');
      if (before.hidden === null) element.removeAttribute('aria-hidden');
      else element.setAttribute('aria-hidden', before.hidden);
    }
  };
}
