/** The app lock's gate: it shows itself only when a lock is set, and this version offers none yet. */
export default function LockGate() {
  return null;
}
