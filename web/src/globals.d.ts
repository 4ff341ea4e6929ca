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

declare module "@build-settings" {
  const settings: {
    bundle_identifier: string;
    update_servers: string[];
    feedback_server: string;
    parse_server: string;
    parse_backup_server: string;
    parse_application_id: string;
    parse_client_version: string;
    official_website: string;
    /** null or left out: no clock correction. */
    time_server?: string | null;
    release_public_keys: string[];
    locale_sites: Record<"en" | "hk" | "de" | "fr" | "ja", string>;
  };
  export default settings;
}

export {};
