// Set by the native start-up script before any page script runs.
declare global {
  interface Window {
    os: string;
    byOs<T>(win: T, mac: T): T;
  }
  // eslint-disable-next-line no-var
  var os: string;
  function byOs<T>(win: T, mac: T): T;
}

export {};
