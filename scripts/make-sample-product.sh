#!/usr/bin/env bash
# Makes a tiny stand-in of the product for tests and the demo:
#   OUT/Marlow Sonara.app         the bundle
#   OUT/Marlow Sonara.zip         the package, the bundle at its top level
#   OUT/Marlow Sonara.zip.sha512  the package's Base64 SHA-512 (also printed)
#
# The bundle's executable appends what it was started with to the file named
# by $MARLOW_SONARA_RECORD (default /tmp/marlow-sonara-started.txt):
#   start <pid>
#   START_LANG=<value>        or "START_LANG unset"
#   arg=<argument>            one line per argument
#   end
#
# usage: make-sample-product.sh OUT [EXTRA_MEGABYTES]
#   EXTRA_MEGABYTES adds that much incompressible payload (for benchmarks).
set -euo pipefail

out=${1:?usage: make-sample-product.sh OUT [EXTRA_MEGABYTES]}
extra_megabytes=${2:-0}
name="Marlow Sonara"
bundle="$out/$name.app"
package="$out/$name.zip"

mkdir -p "$out"
rm -rf "$bundle" "$package" "$package.sha512"
mkdir -p "$bundle/Contents/MacOS" "$bundle/Contents/Resources" \
  "$bundle/Contents/Frameworks/Sonara Engine.framework/Versions/A"

cat >"$bundle/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key>
  <string>$name</string>
  <key>CFBundleName</key>
  <string>$name</string>
  <key>CFBundleShortVersionString</key>
  <string>0.0.1-sample</string>
</dict>
</plist>
PLIST

cat >"$bundle/Contents/MacOS/$name" <<'PROGRAM'
#!/usr/bin/env bash
# Sample product: records how it was started, then ends.
record=${MARLOW_SONARA_RECORD:-/tmp/marlow-sonara-started.txt}
{
  echo "start $$"
  if [[ -v START_LANG ]]; then echo "START_LANG=$START_LANG"; else echo "START_LANG unset"; fi
  for argument in "$@"; do echo "arg=$argument"; done
  echo "end"
} >>"$record"
PROGRAM
chmod 755 "$bundle/Contents/MacOS/$name"

echo "0.0.1-sample" >"$bundle/Contents/Resources/version.txt"
echo "sample engine" >"$bundle/Contents/Frameworks/Sonara Engine.framework/Versions/A/Sonara Engine"
ln -s A "$bundle/Contents/Frameworks/Sonara Engine.framework/Versions/Current"
ln -s "Versions/Current/Sonara Engine" "$bundle/Contents/Frameworks/Sonara Engine.framework/Sonara Engine"

if ((extra_megabytes > 0)); then
  mkdir -p "$bundle/Contents/Resources/payload"
  for ((i = 0; i < extra_megabytes; i += 8)); do
    head -c $((8 << 20)) /dev/urandom >"$bundle/Contents/Resources/payload/part-$i.bin"
  done
fi

# Zip keeps symbolic links as links (-y) and the execute bits.
if command -v zip >/dev/null; then
  (cd "$out" && zip -q -r -y "$name.zip" "$name.app")
else
  (cd "$out" && 7z a -tzip -snl -bd "$name.zip" "$name.app" >/dev/null)
fi

digest=$(openssl dgst -sha512 -binary "$package" | openssl base64 -A)
printf '%s\n' "$digest" >"$package.sha512"
printf '%s\n' "$digest"
