const MB = 1048576;

/** File size for a card: MB with one decimal above 1 MB, else whole KB (halves up). */
export function sizeText(size: number): string {
  if (size > MB) return (size / MB).toFixed(1) + " MB";
  return Math.floor(size / 1024 + 0.5) + " KB";
}

/** The card's second line: pixel size and file size. */
export function sizeLine(item: { width: number; height: number; size: number }): string {
  return `${item.width}×${item.height} · ${sizeText(item.size)}`;
}
