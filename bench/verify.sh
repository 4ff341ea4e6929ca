#!/usr/bin/env bash
# verify_file's hashing against `openssl dgst -sha512` on the same 1 GiB file,
# both from the page cache. Prints the best time of each and the ratio
# (openssl's time / ours; 1.0 means as fast, the goal is at least 0.95).
# usage: bench/verify.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
megabytes=${2:-1024}
rounds=3

cmake --build "$build" --target verify_bench -j 2 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/package.bin"
head -c "$((megabytes << 20))" /dev/urandom >"$file"
digest=$(openssl dgst -sha512 -binary "$file" | openssl base64 -A)
cat "$file" >/dev/null

now() { date +%s%N; }
best_ours="" best_openssl=""
for ((round = 1; round <= rounds; round++)); do
  start=$(now); "$build/verify_bench" "$file" "$digest" >/dev/null; ours=$(($(now) - start))
  start=$(now); openssl dgst -sha512 -binary "$file" >/dev/null; theirs=$(($(now) - start))
  [[ -z "$best_ours" || $ours -lt $best_ours ]] && best_ours=$ours
  [[ -z "$best_openssl" || $theirs -lt $best_openssl ]] && best_openssl=$theirs
done

awk -v ours="$best_ours" -v theirs="$best_openssl" -v mb="$megabytes" 'BEGIN {
  printf "verify_file %d MiB: ours %.3f s, openssl dgst %.3f s\n", mb, ours / 1e9, theirs / 1e9
  printf "ratio %.3f (goal >= 0.95)\n", theirs / ours
}'
