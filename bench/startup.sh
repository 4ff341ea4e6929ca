#!/usr/bin/env bash
# Cold start to first paint and idle memory of the installer's window, each
# as a ratio against WebKitGTK's MiniBrowser showing the same built page.
# Usage: bench/startup.sh [runs]   (after `make build`)
set -euo pipefail
cd "$(dirname "$0")/.."
# A network namespace of its own: the beacon's fixed port meets no one else's server.
exec unshare --net bash -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1280x800x24" node bench/startup.mjs "$1"' \
  startup "${1:-5}"
