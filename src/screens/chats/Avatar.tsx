/** A round mark with the name's first letter, in the person's colour when the service gave one. */
export function Avatar({ name, colour, size = 46 }: { name: string; colour?: string | undefined; size?: number }) {
  const letter = Array.from(name.trim())[0]?.toLocaleUpperCase() ?? '?';
  const background = colour && /^#[0-9a-f]{3,8}$/i.test(colour) ? colour : undefined;
  return (
    <span className="avatar" aria-hidden="true" style={{ width: size, height: size, fontSize: size * 0.42, background }}>
      {letter}
    </span>
  );
}
