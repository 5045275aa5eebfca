import { defineConfig } from 'vite';

// The desktop host's web engine is Chromium 102; the web client also runs in current browsers.
const browserTargets = ['chrome102', 'edge102', 'firefox115', 'safari16'];

export default defineConfig({
  // Absolute asset paths: the host serves the app from the root of its asset origin.
  base: '/',
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'react' },
  },
  build: {
    outDir: 'dist',
    target: browserTargets,
    cssTarget: browserTargets,
    // The polyfill would be an inline script, which the host's content policy refuses.
    modulePreload: { polyfill: false },
  },
  server: { host: '127.0.0.1' },
  preview: { host: '127.0.0.1' },
});
