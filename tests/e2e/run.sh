#!/usr/bin/env bash
# End-to-end suites on the real executable (the loopback build) under Xvfb.
# Suites that install run in a private mount namespace, where each flow
# mounts a fresh tmpfs at /Applications: nothing lands on the machine itself.
set -euo pipefail
cd "$(dirname "$0")/../.."

created_applications=""
if [[ ! -e /Applications ]]; then
  mkdir /Applications
  created_applications=yes
fi
cleanup() { [[ -n "$created_applications" ]] && rmdir /Applications 2>/dev/null || true; }
trap cleanup EXIT

passed=0
failed=0
shopt -s nullglob
for suite in tests/e2e/*.test.sh tests/e2e/*.test.mjs; do
  echo "== $suite"
  case "$suite" in
    *.sh) runner=(bash "$suite") ;;
    *) runner=(node --test --test-concurrency=1 --test-reporter=spec "$suite") ;;
  esac
  if unshare --mount --propagation private \
      xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" "${runner[@]}"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $suite"
  fi
done
echo "e2e: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
