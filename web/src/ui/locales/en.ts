// The installer's own texts in English: every other language carries exactly these keys.

export const en = {
  install: "Install",
  hint_user_license_policy: "I agree to the $t(app_domain) End User <0>License Agreement</0> · <1>Privacy Policy</1>",
  hint_error_sapce_mb:
    "Please ensure that the device has at least {{size}} of available space and the write permissions required for installation.",
  ok: "OK",
  hint_installer_step_info: "Retrieving installation info...",
  hint_installer_step_download: "Downloading...",
  hint_installer_step_verify_file: "Verifying file integrity...",
  hint_installer_step_install: "Installing...",
  hint_installer_step_clean: "Cleaning up...",
  hint_install_carousel_1: "Convert and download high\u2011quality music from all major platforms.",
  hint_install_carousel_2: "100% safe: no viruses, no malware.",
  hint_install_carousel_3: "Fast & reliable: up to 35× faster download speeds",
  install_faild: "Installation Failed",
  hint_error_step_info: "Unable to get installation info.",
  hint_error_step_download: "Failed to download the installer.",
  hint_error_step_verify_file: "File integrity check failed.",
  hint_error_step_install: "Program installation failed.",
  hint_error_step_unkonw: "Unknown error.",
  hint_error_sapce: "The device's disk space is insufficient. Please clean up unnecessary files.",
  retry: "Retry",
  quit: "Quit",
  quit_install: "Exit Installation",
  hint_quit_install: "Are you sure you want to exit the installation? This will stop the process.",
  continue: "Continue",
  install_complete: "Installation complete!",
  hint_install_finished: "Welcome to $t(app_name)",
  start_now: "Start Now",
  close: "Close",
  language: "Language",
  no_space_title: "Not enough disk space",
  installing_title: "Installing $t(app_name)",
  pause_carousel: "Pause slideshow",
  play_carousel: "Play slideshow",
};

export type MessageKey = keyof typeof en;
export type Messages = Record<MessageKey, string>;
