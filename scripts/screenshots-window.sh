#!/usr/bin/env bash
# Photographs the real installer window through a whole installation at
# device pixel ratio 1 and 2 (see screenshots-window.mjs). Needs the loopback
# build (make loopback) and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

created_applications=""
if [[ ! -e /Applications ]]; then
  mkdir /Applications
  created_applications=yes
fi
cleanup() { [[ -n "$created_applications" ]] && rmdir /Applications 2>/dev/null || true; }
trap cleanup EXIT

unshare --mount --propagation private \
  xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" node scripts/screenshots-window.mjs
