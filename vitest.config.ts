import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      include: ['src/**/*.test.{ts,tsx}'],
      // Non-visual modules run in Node; files that need a DOM ask for jsdom themselves.
      environment: 'node',
      restoreMocks: true,
      unstubGlobals: true,
    },
  }),
);
