#!/usr/bin/env bash
# Download throughput: the `download` command (with a progress consumer on its
# channel) against `curl -s -o`, the same file from the same server on
# 127.0.0.1, taking turns, ROUNDS each (medians). Prints the throughput ratio
# (wall clock), the CPU each spends, and the command's peak RSS growth.
# Goal: ratio >= 0.95, growth < 32 MiB.
# Usage: bench/download.sh [SIZE_MIB] [ROUNDS]   (BUILD_DIR defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
rounds=${2:-5}
build=${BUILD_DIR:-build}
[[ -f "$build/CMakeCache.txt" ]] || { echo "configure first: make native"; exit 1; }
cmake --build "$build" --target download_bench -j 2 >/dev/null
driver="$build/download_bench"

# Memory-backed by default, so the disk does not set the pace for both.
work=$(mktemp -d "${BENCH_TMPDIR:-/dev/shm}/download-bench.XXXXXX")
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/source.zip"
"$driver" serve "$work/source.zip" > "$work/port" &
server_pid=$!
for _ in $(seq 50); do [[ -s "$work/port" ]] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/package.zip"

run_curl() {
  rm -f "$work/out.zip"
  read -r curl_s curl_cpu < <("$driver" curl "$url" "$work/out.zip")
  cmp -s "$work/source.zip" "$work/out.zip" || { echo "curl's file differs from the source"; exit 1; }
}
run_command() {
  rm -f "$work/out.zip"
  read -r command_s command_cpu _bytes growth_kib messages < <("$driver" fetch "$url" "$work/out.zip")
  cmp -s "$work/source.zip" "$work/out.zip" || { echo "the command's file differs from the source"; exit 1; }
}

results=()
for round in $(seq "$rounds"); do
  # Take turns going first, so neither always meets a warmer cache.
  if (( round % 2 )); then run_curl; run_command; else run_command; run_curl; fi
  printf 'round %d: curl %s s (cpu %s s), command %s s (cpu %s s, %s progress messages, peak RSS +%s KiB)\n' \
    "$round" "$curl_s" "$curl_cpu" "$command_s" "$command_cpu" "$messages" "$growth_kib"
  results+=("$curl_s $curl_cpu $command_s $command_cpu $growth_kib")
done

# Medians: on a shared machine one lucky or unlucky round says little.
median() { printf '%s\n' "${results[@]}" | cut -d' ' -f"$1" | sort -g | sed -n "$(( (rounds + 1) / 2 ))p"; }
largest() { printf '%s\n' "${results[@]}" | cut -d' ' -f"$1" | sort -g | tail -1; }
awk -v mib="$size_mib" -v rounds="$rounds" -v curl="$(median 1)" -v curl_cpu="$(median 2)" \
    -v command="$(median 3)" -v command_cpu="$(median 4)" -v growth="$(largest 5)" 'BEGIN {
  printf "curl:    %.1f MiB/s, cpu %.3f s (medians of %d rounds)\n", mib / curl, curl_cpu, rounds
  printf "command: %.1f MiB/s, cpu %.3f s (medians of %d rounds)\n", mib / command, command_cpu, rounds
  printf "throughput ratio command/curl: %.3f (goal >= 0.95)\n", curl / command
  printf "cpu ratio command/curl: %.3f\n", command_cpu / curl_cpu
  printf "peak RSS growth of the command: %.1f MiB (largest of %d rounds; goal < 32 MiB)\n", growth / 1024, rounds
}'
