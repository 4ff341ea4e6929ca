#!/usr/bin/env bash
# Publishes a built package as a release into the folder the update server
# serves: writes latest-mac.yml (version, path, sha512, size, releaseDate),
# signs it with minisign, and only then moves the package and the signed
# description in, each by a rename, the description and its signature last.
# Whatever fails before that (a mistyped password, a key the settings do not
# trust, an older version, an expiry already past) leaves the served folder
# as it was.
#
#   scripts/sign-release.sh --package FILE --version VERSION --key SECRET_KEY --out SERVED_DIR
#                           [--config SETTINGS] [--expires DATE|DAYS] [--path PATH] [--product ID]
#
# --out      the folder the update server serves (default: the package's folder)
# --config   the build settings the installers were built with: their
#            release_public_keys must trust the key, their bundle_identifier
#            is the product (default: $INSTALLER_CONFIG, else config/settings.json)
# --expires  when the signature ends: a UTC time like 2027-01-31T00:00:00Z, a
#            date like 2027-01-31, or a number of days from now (default: 30)
# --path     how latest-mac.yml names the package (default: its file name,
#            relative to the update server; an https:// URL is used as given)
# --product  the bundle identifier the release is for (default: the settings')
#
# The version must be above the published one. The published version again
# is taken only with the same package: that renews its signature's expiry.
set -euo pipefail
repository="$(cd "$(dirname "$0")/.." && pwd)"
feed() { node "$repository/scripts/release-feed.mjs" "$@"; }
fail() {
  echo "sign-release: $*" >&2
  exit 1
}

usage() {
  sed -n '10,11p' "$0" >&2
  exit 2
}

package="" version="" key="" out="" path="" expires="30" product="" config="${INSTALLER_CONFIG:-$repository/config/settings.json}"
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
    --config) config="$2" ;;
    *) usage ;;
  esac
  shift 2
done
[[ -n "$package" && -n "$version" && -n "$key" ]] || usage
[[ -f "$package" ]] || fail "no package at $package"
[[ -f "$key" ]] || fail "no secret key at $key"
[[ -f "$config" ]] || fail "no build settings at $config"
# The description, versions and signature are read by the installer's own
# reader (release-facts), built once here when this checkout has none.
RELEASE_FACTS_TOOL="$(feed tool)" || fail "the release-facts tool is not usable; nothing was published"
export RELEASE_FACTS_TOOL
message="$(feed check-version "$version" 2>&1)" || fail "$message"

# The expiry, always written: a signed description must not hold for ever.
now="$(date -u +%s)"
case "$expires" in
  *[!0-9]* | "")
    if [[ "$expires" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]]; then expires="${expires}T00:00:00Z"; fi
    [[ "$expires" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] &&
      until="$(date -u -d "$expires" +%s 2>/dev/null)" &&
      [[ "$(date -u -d "@$until" +%Y-%m-%dT%H:%M:%SZ)" == "$expires" ]] ||
      fail "--expires must be a UTC time like 2027-01-31T00:00:00Z, a date like 2027-01-31, or a number of days"
    ;;
  *)
    ((10#$expires > 0 && 10#$expires <= 36500)) || fail "--expires must be at least one day"
    until=$((now + 10#$expires * 86400))
    expires="$(date -u -d "@$until" +%Y-%m-%dT%H:%M:%SZ)"
    ;;
esac
((until > now)) || fail "the expiry $expires is already past"

product="${product:-$(feed bundle-identifier "$config")}"
[[ "$product" =~ ^[A-Za-z0-9._-]+$ ]] || fail "the product \"$product\" is not a bundle identifier"

out="${out:-$(dirname "$package")}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
name="$(basename "$package")"
path="${path:-$name}"
[[ "$path" != *$'\n'* ]] || fail "--path must be one line"

# The published release, which this one must not go back behind.
sha512="$(openssl dgst -sha512 -binary "$package" | openssl base64 -A)"
size="$(stat -c %s "$package")"
if [[ -e "$out/latest-mac.yml" ]]; then
  published="$(feed describe "$out/latest-mac.yml")" || fail "cannot read the published $out/latest-mac.yml"
  published_version="$(node -p 'JSON.parse(process.argv[1]).version' "$published")"
  published_sha512="$(node -p 'JSON.parse(process.argv[1]).sha512' "$published")"
  order="$(feed compare "$version" "$published_version" 2>&1)" ||
    fail "cannot compare $version with the published $published_version: $order"
  if ((order < 0)); then
    fail "$version is older than the published $published_version; installers refuse going back"
  elif ((order == 0)) && [[ "$sha512" != "$published_sha512" ]]; then
    fail "$version is published already with another package; give this one a higher version"
  fi
fi

renamed=""
# A package already served under this name is not replaced while installers
# may still be fetching it for the published description: this one is then
# served under a name of its own.
if [[ -e "$out/$name" ]] && ! cmp -s "$package" "$out/$name"; then
  [[ "$path" == "$name" ]] || fail "$out/$name is a different package already served"
  stem="${name%.*}" extension="${name#"$stem"}"
  name="$stem $version$extension" path="$name"
  if [[ -e "$out/$name" ]] && ! cmp -s "$package" "$out/$name"; then
    fail "$out/$name is a different package already served"
  fi
  renamed="; a different $(basename "$package") is served already, so this one is served as $name"
fi

# Staged beside the served folder, on its file system, so that each move
# into it is a rename; inside it (unlisted) when it is a mount point of its own.
stage="$(mktemp -d "$(dirname "$out")/.$(basename "$out").staging.XXXXXX" 2>/dev/null)" || stage=""
if [[ -z "$stage" || "$(stat -c %d "$stage")" != "$(stat -c %d "$out")" ]]; then
  [[ -z "$stage" ]] || rmdir "$stage"
  stage="$(mktemp -d "$out/.staging.XXXXXX")"
fi
trap 'rm -rf "$stage"' EXIT
cp "$package" "$stage/$name"

# A YAML single-quoted text: a quote inside is written twice.
quoted() { printf "'%s'" "${1//\'/\'\'}"; }
cat >"$stage/latest-mac.yml" <<YAML
version: $(quoted "$version")
path: $(quoted "$path")
sha512: $sha512
size: $size
releaseDate: '$(date -u +%Y-%m-%dT%H:%M:%S.000Z)'
YAML

comment="expires=$expires product=$product"
minisign -S -s "$key" -m "$stage/latest-mac.yml" -t "$comment" >/dev/null ||
  fail "minisign could not sign (a mistyped password?); nothing was published"
key_id="$(feed verify "$stage/latest-mac.yml" "$stage/latest-mac.yml.minisig" "$config" 2>&1)" ||
  fail "$key_id; nothing was published"

# Package first: the published description keeps naming the package it
# names; then the new description and its signature.
if [[ ! -e "$out/$name" ]] || ! cmp -s "$stage/$name" "$out/$name"; then mv -f "$stage/$name" "$out/$name"; fi
mv -f "$stage/latest-mac.yml" "$out/latest-mac.yml"
mv -f "$stage/latest-mac.yml.minisig" "$out/latest-mac.yml.minisig"
echo "published $version in $out: $name ($size bytes), latest-mac.yml signed by key $key_id ($comment)$renamed"
