export type EventFields = Record<string, unknown>;

/** Sends one usage event; never awaited, never fails. */
export function sendParse(_event: string, _fields?: EventFields): void {}
