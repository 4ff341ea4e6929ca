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
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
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
sleep "${WINDOW_SETTLE_SECONDS:-6}"
# The toplevel is a little larger than its 600 x 400 web view (GTK keeps a
# thin frame round it, one pixel more at the top): photograph the web view.
read -r width height left top < <(DISPLAY="$display" xwininfo -root -tree |
  awk -F'[ x+]+' '/"Marlow Sonara Installer"\)/ && $0 ~ /"Installer"/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+$/ && $(i+1) ~ /^[0-9]+$/ && $(i+2) ~ /^[0-9]+$/ && $(i+3) ~ /^[0-9]+$/) { print $i, $(i+1), $(i+2), $(i+3); exit } }')
[[ -n "${width:-}" ]] || { echo "screenshots-window: no installer window on $display" >&2; exit 1; }
DISPLAY="$display" import -window root -crop "600x400+$((left + (width - 600) / 2))+$((top + (height - 400 + 1) / 2))" +repage "$out"
echo "$out"
