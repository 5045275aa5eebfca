// The client's realtime connection, bundled for Node (vite.config.ts) so that the load benchmarks
// drive the real ticket, back-off and reconnect logic.
export { RealtimeClient } from '../../src/lib/realtime/client';
export { MemoryOutbox } from '../../src/lib/realtime/testing';
