#!/usr/bin/env bash
# End-to-end suites on the real executable under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/../.."
passed=0
failed=0
shopt -s nullglob
for suite in tests/e2e/*.test.sh tests/e2e/*.test.mjs; do
  echo "== $suite"
  case "$suite" in
    *.sh) runner=(bash "$suite") ;;
    *) runner=(node "$suite") ;;
  esac
  if "${runner[@]}"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $suite"; fi
done
echo "e2e: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
