export const storageUnitSuffixes = ["B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"] as const;

const numberFormats = new Map<string, Intl.NumberFormat>();

/** Digits as the page's language writes them (a decimal comma in German and French), never grouped; halves round up. */
function numberFormat(languageTag: string, fixed: number): Intl.NumberFormat {
  const key = `${languageTag}/${fixed}`;
  let format = numberFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(languageTag, {
      minimumFractionDigits: fixed,
      maximumFractionDigits: fixed,
      useGrouping: false,
    });
    numberFormats.set(key, format);
  }
  return format;
}

/**
 * A byte count for people: 1536 → "1.5 KB" ("1,5 KB" in German). The unit
 * comes from the logarithm of the count, not from the rounded value, so
 * 1048575 reads "1024.0 KB". An exact half is rounded up.
 */
export function formatSize(bytes: number, fixed = 1, languageTag = "en"): string {
  if (!(bytes > 0)) return "0 B";
  const logIndex = Math.floor(Math.log(bytes) / Math.log(1024));
  const index = Math.min(Math.max(logIndex, 0), storageUnitSuffixes.length - 1);
  return `${numberFormat(languageTag, fixed).format(bytes / 1024 ** index)} ${storageUnitSuffixes[index]}`;
}

/** A download speed as the progress page shows it: 1536 → "1.5 KB/s". */
export function formatSpeed(bytesPerSecond: number, languageTag = "en"): string {
  return `${formatSize(bytesPerSecond, 1, languageTag)}/s`;
}
