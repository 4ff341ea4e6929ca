// Set by the native start-up script before any page script runs.
declare global {
  interface Window {
    os: string;
    byOs<T>(win: T, mac: T): T;
  }
  var os: string;
  function byOs<T>(win: T, mac: T): T;
}

export {};
