/** The current UI language code. */
export function currentLanguage(): string {
  return "en";
}
