import { runBenchmarks } from './foldWorkload';

declare global {
  interface Window {
    runBenchmarks: typeof runBenchmarks;
  }
}

window.runBenchmarks = runBenchmarks;
