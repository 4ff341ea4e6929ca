#!/usr/bin/env bash
# Photographs the welcome page in the real installer window under Xvfb, into
# build/screenshots/window-welcome.png. Needs the built bundle (make build),
# Xvfb and ImageMagick's `import`.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
app="$build_dir/Marlow Sonara Installer.app/Contents/MacOS/Marlow Sonara Installer"
out="$build_dir/screenshots/window-welcome.png"
[[ -x "$app" ]] || { echo "screenshots-window: no installer at $app (run make build)" >&2; exit 1; }
command -v import >/dev/null || apt-get install -y imagemagick
mkdir -p "$(dirname "$out")"

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 600x400x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
home=$(mktemp -d)
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
sleep 1

# A throwaway home keeps the run's local storage (language, test mode) out of
# the user's; the stand-ins play the macOS programs.
DISPLAY="$display" HOME="$home" PATH="$PWD/platform/macos-stand-ins:$PATH" "$app" >/dev/null 2>&1 &
app_pid=$!
# The window has no decorations and no window manager places it: it sits at 0,0.
sleep "${WINDOW_SETTLE_SECONDS:-6}"
DISPLAY="$display" import -window root -crop 600x400+0+0 +repage "$out"
echo "$out"
