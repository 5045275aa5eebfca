import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// The benchmark page runs in the same engines as the app.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  build: { target: ['chrome102'], emptyOutDir: true },
  logLevel: 'warn',
});
