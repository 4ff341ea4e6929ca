// Usage events, failure reports and log capture (filled in by the telemetry work).
export { sendParse } from "./events";
export function setUpAnalytics(): void {}
export function publishSendParse(): void {}
export function sendStartEvents(): void {}
export function installLogCapture(): void {}
