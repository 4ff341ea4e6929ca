#!/usr/bin/env bash
# Every benchmark in one run, then one table: each measure with its figure,
# the reference measured in the same run, the ratio, the goal and whether it
# was met. A report, not a test: it ends with status 0 even when a goal is
# missed or a measure could not be taken (that row then says why).
# Sizes follow what a 2-core machine does in about ten minutes.
# usage: bench/run.sh   (BUILD_DIR defaults to build; each run's output is
#                        kept in BUILD_DIR/bench/NAME.log)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
logs="$build/bench"
mkdir -p "$logs"

rows=()

# row MEASURE FIGURE REFERENCE RATIO GOAL [VALUE]: the mark compares VALUE
# (RATIO unless given) with the number in GOAL (">= 0.95", "<= 1.10", "< 3 MB");
# a GOAL of "-" makes the row a reported figure only.
row() {
  local mark=-
  [[ "$5" == - ]] || mark=$(awk -v value="${6:-$4}" -v goal="$5" 'BEGIN {
    split(goal, part, " "); limit = part[2] + 0
    if (value == "" || value == "-") { print "?"; exit }
    value += 0
    if (part[1] == ">=") ok = value >= limit
    else if (part[1] == "<=") ok = value <= limit
    else ok = value < limit
    print ok ? "pass" : "FAIL"
  }')
  rows+=("$1|$2|$3|$4|$5|$mark")
}

notes=()
not_measured() {
  rows+=("$1|not measured [${#notes[@]}]|-|-|$3|-")
  notes+=("[${#notes[@]}] $2")
}

# The last match of an extended regular expression's first group in a log.
pick() { sed -nE "s/$2/\\1/p" "$1" | tail -1; }

# run NAME COMMAND...: runs one benchmark into its log; on failure, prints
# the reason (the log's last line) and returns 1.
run() {
  local name=$1 started
  shift
  echo "== $name: $*" >&2
  started=$(date +%s)
  if "$@" >"$logs/$name.log" 2>&1; then
    echo "   done in $(($(date +%s) - started)) s" >&2
    return 0
  fi
  reason=$(grep -v '^\s*$' "$logs/$name.log" | tail -1)
  echo "   failed: $reason (see $logs/$name.log)" >&2
  return 1
}

measure_sizes() {
  local log="$logs/sizes.log"
  if run sizes bench/sizes.sh "$build" web/dist; then
    row "installer bundle without 7z (stripped)" "$(pick "$log" '^bundle without 7z: [0-9]+ bytes \(([0-9.]+ MB)\).*')" "-" "-" \
      "< 3 MB" "$(pick "$log" '^bundle without 7z: [0-9]+ bytes \(([0-9.]+) MB\).*')"
    # A figure, not a goal: sharp artwork is worth a few kilobytes.
    row "stored pages, Brotli" "$(pick "$log" '^stored pages: [0-9]+ bytes \(([0-9.]+ KB)\).*')" "-" "-" "-"
  else
    not_measured "installer bundle without 7z" "$reason" "< 3 MB"
    not_measured "stored pages, Brotli" "$reason" "-"
  fi
}

measure_download() {
  local log="$logs/download.log" measure="native download, 1 GiB over loopback"
  if run download env BUILD_DIR="$build" bench/download.sh 1024 3; then
    row "$measure" "$(pick "$log" '^command: +([0-9.]+ MiB\/s).*')" "curl $(pick "$log" '^curl: +([0-9.]+ MiB\/s).*')" \
      "$(pick "$log" '^throughput ratio command\/curl: ([0-9.]+).*')" ">= 0.95"
  else
    not_measured "$measure" "$reason" ">= 0.95"
  fi
}

# measure_against NAME MEASURE REFERENCE GOAL COMMAND...: a benchmark whose
# log says "...: ours T s, REFERENCE T s" and "ratio R".
measure_against() {
  local name=$1 measure=$2 reference=$3 goal=$4 log="$logs/$1.log"
  shift 4
  if run "$name" "$@"; then
    row "$measure" "$(pick "$log" '.*: ours ([0-9.]+ s),.*')" "$reference $(pick "$log" ".*, $reference ([0-9.]+ s).*")" \
      "$(pick "$log" '^ratio ([0-9.]+).*')" "$goal"
  else
    not_measured "$measure" "$reason" "$goal"
  fi
}

measure_startup() {
  local log="$logs/startup.log" start="cold start to first paint" memory="idle PSS, all processes"
  local welcome="launch → welcome painted" shown="window mapped → painted" blank="window blank after it appears"
  if run startup env BUILD_DIR="$build" bench/startup.sh 3; then
    row "$welcome" "$(pick "$log" '^launch to welcome painted: installer ([0-9.]+ ms),.*')" \
      "static page $(pick "$log" '^launch to welcome painted: .*static page ([0-9.]+ ms),.*')" \
      "$(pick "$log" '^launch to welcome painted: .*ratio ([0-9.]+).*')" "<= 1.20"
    row "$shown" "$(pick "$log" '^window mapped to painted: installer ([0-9.]+ ms) .*')" \
      "static page $(pick "$log" '^window mapped to painted: .*static page ([0-9.]+ ms).*')" \
      "-" "<= 0.05 s" "$(pick "$log" '^window mapped to painted: installer [0-9.]+ ms \(([0-9.]+) s\).*')"
    row "$blank" "$(pick "$log" '^blank window: installer ([0-9.]+ ms) .*')" \
      "static page $(pick "$log" '^blank window: .*static page ([0-9.]+ ms).*')" \
      "-" "<= 0.05 s" "$(pick "$log" '^blank window: installer [0-9.]+ ms \(([0-9.]+) s\).*')"
    row "$start" "$(pick "$log" '^cold start to first paint: installer ([0-9.]+ ms),.*')" \
      "MiniBrowser $(pick "$log" '^cold start to first paint: .*MiniBrowser ([0-9.]+ ms),.*')" \
      "$(pick "$log" '^cold start to first paint: .*ratio ([0-9.]+).*')" "<= 1.10"
    row "$memory" "$(pick "$log" '^idle PSS.*installer ([0-9.]+ MiB),.*')" \
      "MiniBrowser $(pick "$log" '^idle PSS.*MiniBrowser ([0-9.]+ MiB),.*')" \
      "$(pick "$log" '^idle PSS.*ratio ([0-9.]+).*')" "<= 1.10"
  else
    not_measured "$welcome" "$reason" "<= 1.20"
    not_measured "$shown" "$reason" "<= 0.05 s"
    not_measured "$blank" "$reason" "<= 0.05 s"
    not_measured "$start" "$reason" "<= 1.10"
    not_measured "$memory" "$reason" "<= 1.10"
  fi
}

# measure_installation NAME LABEL DOWNLOAD_GOAL WHOLE_GOAL ARGUMENTS...: the
# window's installation against the same work by hand (bench/installation.sh).
measure_installation() {
  local name=$1 label=$2 download_goal=$3 whole_goal=$4 log="$logs/$1.log"
  local download="download step in the window, $label" whole="whole installation in the window, $label"
  shift 4
  if run "$name" bench/installation.sh "$@"; then
    row "$download" "$(pick "$log" '^download step in the window: [0-9.]+ s \(([0-9.]+ MiB\/s)\).*')" \
      "curl -o $(pick "$log" '.*, curl -o: [0-9.]+ s \(([0-9.]+ MiB\/s)\).*')" \
      "$(pick "$log" '^download ratio curl\/window: ([0-9.]+).*')" "$download_goal"
    row "$whole" "$(pick "$log" '^whole installation in the window: ([0-9.]+ s),.*')" \
      "curl+openssl+7z $(pick "$log" '.*openssl dgst -sha512 \+ 7z x: ([0-9.]+ s).*')" \
      "$(pick "$log" '^installation ratio window\/by hand: ([0-9.]+).*')" "$whole_goal"
  else
    not_measured "$download" "$reason" "$download_goal"
    not_measured "$whole" "$reason" "$whole_goal"
  fi
}

measure_sizes
measure_against verify "verify_file, 1 GiB" "openssl dgst" ">= 0.95" bench/verify.sh "$build" 1024
measure_against install "install_mac, 200 MB package" "7z x" ">= 0.97" bench/install.sh "$build" 200
measure_download
measure_startup
# A user's link: the pace and the time after the last byte are what count.
measure_installation installation-200mbit "100 MB at 200 Mbit/s" ">= 0.95" "<= 0.95" 100 3 200mbit
# Loopback is faster than any user's link: there a fixed cost of the page's
# calls outweighs the transfer, so its download step is a figure without a goal.
measure_installation installation-loopback "200 MB over loopback" - "<= 1.00" 200 3

echo
echo "Benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
{
  echo "measure|figure|reference|ratio|goal|met"
  echo "-|-|-|-|-|-"
  printf '%s\n' "${rows[@]}"
} | awk -F'|' '
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } rows = NR; fields = NF }
  END {
    for (r = 1; r <= rows; r++) {
      line = ""
      for (i = 1; i <= fields; i++) {
        text = cell[r, i]
        if (text == "-" && r == 2) { text = ""; while (length(text) < width[i]) text = text "-" }
        line = line sprintf(i < fields ? "%-" width[i] "s  " : "%s", text)
      }
      print line
    }
  }'
echo
echo "Ratios: speed against the reference for >= goals, time or memory against it for <= goals."
((${#notes[@]})) && printf '%s\n' "${notes[@]}"
echo "Each run's output: $logs/"
exit 0
