export async function probeSystemProxy(): Promise<void> {}
