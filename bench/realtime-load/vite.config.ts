import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// connection.ts as one self-contained Node module (its dependencies bundled in), so it runs from
// any output folder.
export default defineConfig({
  build: {
    ssr: fileURLToPath(new URL('./connection.ts', import.meta.url)),
    target: 'node20',
    emptyOutDir: true,
    rollupOptions: { output: { entryFileNames: 'connection.mjs' } },
  },
  ssr: { noExternal: true },
  publicDir: false,
  logLevel: 'warn',
});
