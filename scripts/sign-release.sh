#!/usr/bin/env bash
# Publishes a built package as a release: writes latest-mac.yml (version,
# path, sha512, size, releaseDate) beside it and signs it with minisign, so
# the installer will download and install exactly that package.
#
#   scripts/sign-release.sh --package FILE --version VERSION --key SECRET_KEY
#                           [--out DIR] [--path PATH] [--expires TIME|never] [--product ID]
#
# --out      folder to publish (default: the package's folder; the package is
#            copied there when it lives elsewhere)
# --path     how latest-mac.yml names the package (default: its file name,
#            relative to the update server; an https:// URL is used as given)
# --expires  the signature's end, ISO 8601 UTC (default: 90 days from now);
#            "never" signs without one
# --product  the bundle identifier the release is for (default: the build
#            settings' bundle_identifier)
set -euo pipefail
repository="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  sed -n '6,8p' "$0" >&2
  exit 2
}

package="" version="" key="" out="" path="" expires="" product=""
while (($#)); do
  [[ $# -ge 2 ]] || usage
  case "$1" in
    --package) package="$2" ;;
    --version) version="$2" ;;
    --key) key="$2" ;;
    --out) out="$2" ;;
    --path) path="$2" ;;
    --expires) expires="$2" ;;
    --product) product="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ -n "$package" && -n "$version" && -n "$key" ]] || usage
[[ -f "$package" ]] || { echo "sign-release: no package at $package" >&2; exit 1; }
[[ -f "$key" ]] || { echo "sign-release: no secret key at $key" >&2; exit 1; }
if [[ "$version" =~ [/\\[:space:]] ]]; then
  echo "sign-release: the version \"$version\" must be usable in a file name" >&2
  exit 1
fi

out="${out:-$(dirname "$package")}"
mkdir -p "$out"
name="$(basename "$package")"
if [[ "$(realpath "$package")" != "$(realpath -m "$out/$name")" ]]; then cp "$package" "$out/$name"; fi
path="${path:-$name}"
if [[ -z "$expires" ]]; then expires="$(date -u -d '+90 days' +%Y-%m-%dT%H:%M:%SZ)"; fi
if [[ "$expires" != never && ! "$expires" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]]; then
  echo "sign-release: --expires must be like 2027-01-31T00:00:00Z, or never" >&2
  exit 1
fi
if [[ -z "$product" ]]; then
  product="$(node -p 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).bundle_identifier' \
    "${INSTALLER_CONFIG:-$repository/config/settings.json}")"
fi

# A YAML single-quoted text: a quote inside is written twice.
quoted() { printf "'%s'" "${1//\'/\'\'}"; }

sha512="$(openssl dgst -sha512 -binary "$out/$name" | openssl base64 -A)"
size="$(stat -c %s "$out/$name")"
cat >"$out/latest-mac.yml" <<YAML
version: $(quoted "$version")
path: $(quoted "$path")
sha512: $sha512
size: $size
releaseDate: '$(date -u +%Y-%m-%dT%H:%M:%S.000Z)'
YAML

comment="product=$product"
[[ "$expires" == never ]] || comment="expires=$expires $comment"
minisign -S -s "$key" -m "$out/latest-mac.yml" -t "$comment" >/dev/null
echo "signed $out/latest-mac.yml ($comment)"
