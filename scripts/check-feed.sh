#!/usr/bin/env bash
# Checks a published release feed the way an installer built with SETTINGS
# would take it: fetches (or reads from the served folder) latest-mac.yml,
# its signature and the package it names, and prints the key id and whether
# the settings trust it, the expiry, the product, the version, and the
# package's size and SHA-512 against the description. Exits 1 on any
# problem, so CI can run it after every publish.
#
#   scripts/check-feed.sh https://update.example.com/sonara-update-mac config/settings.json
#   scripts/check-feed.sh publish/ my-settings.json
set -euo pipefail
if [[ $# -ne 2 ]]; then
  sed -n '9,10p' "$0" >&2
  exit 2
fi
exec node "$(dirname "$0")/release-feed.mjs" check "$1" "$2"
