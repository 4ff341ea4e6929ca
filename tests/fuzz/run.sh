#!/usr/bin/env bash
# Runs every fuzz harness built in BUILD_DIR: first the committed seeds and
# every reproducer once (any crash, leak or broken property fails the
# harness), then fresh inputs for a fixed time.
#   run.sh BUILD_DIR --in-all SECONDS   the time shared out among the harnesses
#   run.sh BUILD_DIR --each SECONDS     this long for every harness
# Inputs that fail are kept in BUILD_DIR/artifacts; new corpus entries are
# kept in BUILD_DIR/corpus, never in the committed seeds.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build_dir="$(cd "${1:?build folder}" && pwd)"
mode="${2:---in-all}"
seconds="${3:-300}"

harnesses=()
for source in "$here"/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    harnesses+=("$name")
done
if [ "$mode" = "--in-all" ]; then
    each=$(( seconds / ${#harnesses[@]} ))
else
    each="$seconds"
fi
[ "$each" -ge 1 ] || each=1

mkdir -p "$build_dir/logs" "$build_dir/artifacts" "$build_dir/corpus"
# The harnesses that need files make their folders in the temporary folder:
# it is one of the run's own and goes with it, so runs leave nothing behind.
scratch="$build_dir/scratch"
rm -rf "$scratch" && mkdir -p "$scratch"
export TMPDIR="$scratch"
trap 'rm -rf "$scratch"' EXIT
passed=0
failed=0
for name in "${harnesses[@]}"; do
    binary="$build_dir/${name}_fuzz"
    log="$build_dir/logs/$name.log"
    seeds="$here/seeds/$name"
    corpus="$build_dir/corpus/$name"
    artifacts="$build_dir/artifacts/$name-"
    options=(-dict="$here/dictionaries/$name.dict" -artifact_prefix="$artifacts" -timeout=10 -rss_limit_mb=2048
             -print_final_stats=1)
    mkdir -p "$corpus"
    verdict=ok
    if [ ! -x "$binary" ]; then
        echo "missing: $binary" >"$log"
        verdict=missing
    else
        : >"$log"
        # The committed inputs, each once.
        "$binary" "${options[@]}" -runs=0 "$seeds" >>"$log" 2>&1 || verdict="a seed failed"
        if [ "$verdict" = ok ] && [ -d "$here/reproducers/$name" ]; then
            "$binary" "${options[@]}" "$here/reproducers/$name"/* >>"$log" 2>&1 || verdict="a reproducer failed"
        fi
        # Fresh inputs: new finds go to the build's corpus, read with the seeds.
        if [ "$verdict" = ok ]; then
            "$binary" "${options[@]}" -max_total_time="$each" "$corpus" "$seeds" >>"$log" 2>&1 ||
                verdict="failed while fuzzing"
        fi
    fi
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')"
    if [ "$verdict" = ok ]; then
        passed=$((passed + 1))
        echo "PASS $name (${runs:-0} runs in ${each} s)"
    else
        failed=$((failed + 1))
        echo "FAIL $name: $verdict (log: $log)"
        grep -E 'ERROR|SUMMARY|property does not hold|Test unit written' "$log" | head -5 | sed 's/^/    /'
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
