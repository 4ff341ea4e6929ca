#!/usr/bin/env bash
# install_mac's unpacking (staged, then renamed into place) against a plain
# `7z x` of the same ~200 MB package with the same archiver: the command's own
# time (it starts the archiver) against the archiver's whole run. Prints the best
# time of each and the ratio (7z's time / ours; the goal is at least 0.97).
# usage: bench/install.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
megabytes=${2:-200}
rounds=3

cmake --build "$build" --target install_bench installer -j 2 >/dev/null
archiver_folder="$build/Marlow Sonara Installer.app/Contents/MacOS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/make-sample-product.sh "$work/sample" "$megabytes" >/dev/null
package="$work/sample/Marlow Sonara.zip"
cat "$package" >/dev/null

now() { date +%s%N; }
fresh() { rm -rf "$work/system" "$work/home" "$work/plain"; mkdir -p "$work/system" "$work/home" "$work/plain"; sync; }
best_ours="" best_plain=""
for ((round = 1; round <= rounds; round++)); do
  fresh
  ours=$("$build/install_bench" "$package" "$work/system" "$work/home" "$archiver_folder" 2>&1 >/dev/null |
    sed -n 's/^elapsed_ns //p')
  fresh
  start=$(now)
  "$archiver_folder/7z" x -y "$package" "-o$work/plain" >/dev/null
  plain=$(($(now) - start))
  [[ -z "$best_ours" || $ours -lt $best_ours ]] && best_ours=$ours
  [[ -z "$best_plain" || $plain -lt $best_plain ]] && best_plain=$plain
done

size=$(du -m "$package" | cut -f1)
awk -v ours="$best_ours" -v plain="$best_plain" -v mb="$size" 'BEGIN {
  printf "install_mac of a %d MB package: ours %.3f s, 7z x %.3f s\n", mb, ours / 1e9, plain / 1e9
  printf "ratio %.3f (goal >= 0.97)\n", plain / ours
}'
