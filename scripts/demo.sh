#!/usr/bin/env bash
# Opens the installer window (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
app="build/Marlow Sonara Installer.app/Contents/MacOS/Marlow Sonara Installer"
export PATH="$PWD/platform/macos-stand-ins:$PATH"
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$app"
fi
exec xvfb-run -a "$app"
