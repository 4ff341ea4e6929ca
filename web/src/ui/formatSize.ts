export const storageUnitSuffixes = ["B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"] as const;

/**
 * A byte count for people: 1536 → "1.5 KB". The unit comes from the logarithm
 * of the count, not from the rounded value, so 1048575 reads "1024.0 KB".
 * `toFixed` rounds an exact half up.
 */
export function formatSize(bytes: number, fixed = 1): string {
  if (!(bytes > 0)) return "0 B";
  const logIndex = Math.floor(Math.log(bytes) / Math.log(1024));
  const index = Math.min(Math.max(logIndex, 0), storageUnitSuffixes.length - 1);
  return `${(bytes / 1024 ** index).toFixed(fixed)} ${storageUnitSuffixes[index]}`;
}

/** A download speed as the progress page shows it: 1536 → "1.5 KB/s". */
export function formatSpeed(bytesPerSecond: number): string {
  return `${formatSize(bytesPerSecond, 1)}/s`;
}
