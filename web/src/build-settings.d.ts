// The build settings and the installer's version, given to the page by its
// build (vite-plugins/buildSettings.ts) once they pass config/settings-rules.json.
declare module "@build-settings" {
  const settings: {
    bundle_identifier: string;
    update_servers: string[];
    feedback_server: string;
    parse_server: string;
    parse_backup_server: string;
    parse_application_id: string;
    official_website: string;
    /** null or left out: no clock correction. */
    time_server?: string | null;
    release_public_keys: string[];
    release_minimum_version: string;
    locale_sites: Record<"en" | "hk" | "de" | "fr" | "ja", string>;
  };
  export default settings;
}

// The installer's version (the VERSION file), the same the native half reports.
declare module "@installer-version" {
  const version: string;
  export default version;
}
