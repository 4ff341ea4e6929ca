// Ending a helper process: SIGTERM, then SIGKILL when it has not ended within
// `graceMs`, so a peer that cannot shut down never holds its caller up.
export async function stopChild(child, { graceMs = 5000 } = {}) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), graceMs);
  await ended;
  clearTimeout(timer);
}
