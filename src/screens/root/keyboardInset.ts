/** Keeps "--kb" equal to the height an on-screen keyboard hides; returns the removal. */
export function keyboardInset(): () => void {
  const root = document.documentElement;
  const viewport = window.visualViewport;
  if (!viewport) {
    root.style.setProperty('--kb', '0px');
    return () => undefined;
  }
  const update = () => {
    const hidden = Math.max(0, Math.round(window.innerHeight - viewport.height - viewport.offsetTop));
    root.style.setProperty('--kb', `${String(hidden)}px`);
  };
  update();
  viewport.addEventListener('resize', update);
  viewport.addEventListener('scroll', update);
  return () => {
    viewport.removeEventListener('resize', update);
    viewport.removeEventListener('scroll', update);
  };
}
