export function BrandTile({ size }: { size: "small" | "large" }) {
  return (
    <span className={`brand-tile brand-${size}`}>
      <img src="/logo.png" alt="" />
    </span>
  );
}
