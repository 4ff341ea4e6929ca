export function freePort(): Promise<number>;
export function option(argv: readonly string[], name: string, fallback: string | number): string;
