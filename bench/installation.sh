#!/usr/bin/env bash
# The whole installation of a ~200 MB package in the real window against
# `curl -o` + `openssl dgst -sha512` + `7z x` back to back, and the window's
# download step against `curl -o`, the package served with sendfile (see
# installation.mjs). Builds the loopback installer and the package's server,
# then runs under Xvfb in private mount, network and process namespaces: the
# fixed loopback ports cannot meet anyone else's servers, "/Applications" is a
# tmpfs of our own, and nothing outlives the run.
# With RATE (tc's form, e.g. 200mbit) the namespace's loopback is shaped to a
# real link's pace by an htb class, and has an Ethernet's packet size.
# usage: bench/installation.sh [MEGABYTES] [ROUNDS] [RATE]
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-200}
rounds=${2:-3}
rate=${3:-}

make --no-print-directory loopback >/dev/null
cmake --build build --target download_bench -j 2 >/dev/null

created_applications=""
if [[ ! -e /Applications ]]; then
  mkdir /Applications
  created_applications=yes
fi
work=$(mktemp -d)
cleanup() {
  rmdir "$work" 2>/dev/null || true
  if [[ -n "$created_applications" ]]; then rmdir /Applications 2>/dev/null || true; fi
}
trap cleanup EXIT

unshare --mount --net --pid --fork --mount-proc --propagation private bash -c '
  set -euo pipefail
  ip link set lo up
  if [[ -n "$4" ]]; then
    ip link set lo mtu 1500
    tc qdisc add dev lo root handle 1: htb default 10
    tc class add dev lo parent 1: classid 1:10 htb rate "$4" ceil "$4" quantum 1514
  fi
  mount -t tmpfs -o size=3g tmpfs "$3"
  # xvfb-run hangs as the namespace'"'"'s first process: keep bash there (not
  # the last command, which bash would exec), and bound the whole run.
  status=0
  timeout 900 xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" \
    node bench/installation.mjs "$1" "$2" "$3" || status=$?
  exit "$status"
' installation "$megabytes" "$rounds" "$work" "$rate"
