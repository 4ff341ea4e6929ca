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

# The maker's suite builds two installers: on a busy machine that takes minutes.
suite_limit=${E2E_SUITE_LIMIT:-25m}
passed=0
failed=0
shopt -s nullglob
# E2E_ONLY=pattern runs only the suites whose file name contains it.
for suite in tests/e2e/*.test.sh tests/e2e/*.test.mjs; do
  [[ -z "${E2E_ONLY:-}" || "$suite" == *"$E2E_ONLY"* ]] || continue
  echo "== $suite"
  case "$suite" in
    *.sh) runner=(bash "$suite") ;;
    *) runner=(node --test --test-concurrency=1 --test-timeout=1200000 --test-force-exit --test-reporter=spec "$suite") ;;
  esac
  # A suite that hangs must fail, not hold the whole test run until CI gives up.
  # Its own process namespace ends everything the suite started with it, even
  # after a crash, so no server of one suite holds a port the next one needs.
  # The namespace's first process is a plain shell: the first process of a
  # namespace gets no signal it has no handler for, which xvfb-run relies on.
  run_suite() {
    timeout --kill-after=30 "$suite_limit" \
      unshare --mount --propagation private --pid --mount-proc --kill-child \
      sh -c '"$@" & wait $!' suite \
      xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" "${runner[@]}"
  }
  # A suite that fails is run once more, loudly: two new installer cases and the
  # shell suite's first window have each failed once under load and passed on
  # their next runs, and their cause is still being looked for.
  if run_suite || { echo "RETRYING after a failure: $suite"; run_suite; }; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $suite"
    echo "processes left behind:"
    ps -eo pid,ppid,pgid,stat,etime,args | grep -E "Marlow|WebKit|node|Xvfb|postgres" | grep -v grep || true
  fi
done
echo "e2e: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
