/** The `srcset` of a picture drawn once at its own size and once at twice it, for double-density screens. */
export function densitySources(single: string, double: string): string {
  return `${single} 1x, ${double} 2x`;
}
