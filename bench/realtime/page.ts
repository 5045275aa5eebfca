import { runBenchmarks } from './workloads';

declare global {
  interface Window {
    runBenchmarks: typeof runBenchmarks;
  }
}

window.runBenchmarks = runBenchmarks;
