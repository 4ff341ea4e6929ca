#!/usr/bin/env bash
# Runs the installer's main job on a local demo release (see scripts/demo.mjs).
# As root it runs in a private mount namespace where /Applications is the
# folder build/demo/Applications, so the installed product can be looked at
# afterwards and nothing is written to the machine's own /Applications.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/demo
rm -rf build/demo/Applications && mkdir -p build/demo/Applications

run_demo=(node scripts/demo.mjs)
if [[ -n "${DISPLAY:-}" ]]; then
  export DEMO_INTERACTIVE=1
else
  run_demo=(xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" "${run_demo[@]}")
fi

if [[ $(id -u) -eq 0 ]] && command -v unshare >/dev/null; then
  created=""
  [[ -e /Applications ]] || { mkdir /Applications; created=yes; }
  export DEMO_APPLICATIONS="$PWD/build/demo/Applications"
  status=0
  unshare --mount --propagation private bash -c \
    'mount --bind "$DEMO_APPLICATIONS" /Applications && exec "$@"' demo "${run_demo[@]}" || status=$?
  [[ -n "$created" ]] && rmdir /Applications 2>/dev/null
  exit $status
fi
exec "${run_demo[@]}"
