#!/usr/bin/env bash
# What the installer weighs: the bundle without its 7-Zip program, with the
# executable stripped as it ships (the build keeps debug information), and the
# stored pages: every file of the built page compressed with Brotli exactly as
# the build does for the table inside the executable. Goal: bundle < 3 MB;
# the stored pages' size is a figure (1 MB = 10^6 bytes, 1 KB = 10^3 bytes).
# usage: bench/sizes.sh [BUILD_DIR] [PAGE_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
page=${2:-web/dist}
bundle="$build/Marlow Sonara Installer.app"
[[ -d "$bundle" && -f "$page/index.html" ]] || { echo "build first: make build"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bundle_bytes=0 unstripped_bytes=0
while IFS= read -r -d '' file; do
  size=$(stat -c %s "$file")
  unstripped_bytes=$((unstripped_bytes + size))
  if [[ -x "$file" ]] && file -b "$file" | grep -q '^ELF'; then
    strip -o "$work/stripped" "$file"
    size=$(stat -c %s "$work/stripped")
  fi
  bundle_bytes=$((bundle_bytes + size))
done < <(find "$bundle" -type f ! -path "*/Contents/MacOS/7z" -print0)

# The same program and quality as cmake/embed_stored_pages.cmake.
page_bytes=0 page_raw=0 page_files=0
while IFS= read -r -d '' file; do
  page_raw=$((page_raw + $(stat -c %s "$file")))
  page_bytes=$((page_bytes + $(brotli --quality=11 --stdout -- "$file" | wc -c)))
  page_files=$((page_files + 1))
done < <(find "$page" -type f -print0)

awk -v bundle="$bundle_bytes" -v unstripped="$unstripped_bytes" -v page="$page_bytes" -v raw="$page_raw" -v files="$page_files" 'BEGIN {
  printf "bundle without 7z: %d bytes (%.2f MB) stripped, %.2f MB as built (goal < 3 MB)\n", bundle, bundle / 1e6, unstripped / 1e6
  printf "stored pages: %d bytes (%.1f KB) Brotli, %.1f KB raw, %d files\n", page, page / 1e3, raw / 1e3, files
}'
