// Links meant for a new window open in the system browser instead.
(() => {
  'use strict';
  if (window.top !== window) return;
  const caught = ['http://', 'https://', 'mailto:', 'tel:'];

  const onClick = (event) => {
    // The page's own handlers already dealt with it (they call openExternal themselves).
    if (event.defaultPrevented) return;
    let element = event.target;
    while (element && !(element instanceof HTMLAnchorElement)) element = element.parentElement;
    if (!element) return;
    const address = element.href;
    if (!address || element.target !== '_blank') return;
    if (!caught.some((scheme) => address.startsWith(scheme))) return;
    event.preventDefault();
    window.__tavuOpenExternal(address);
  };

  const install = () => document.body && document.body.addEventListener('click', onClick);
  if (document.readyState === 'interactive' || document.readyState === 'complete') install();
  else document.addEventListener('DOMContentLoaded', install, { once: true });
})();
