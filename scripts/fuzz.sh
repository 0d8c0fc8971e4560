#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each from its seed corpus in
# fuzz/corpus/<target>. New inputs go to a scratch folder, so the repository is not changed.
#   scripts/fuzz.sh [--seconds N] [--runs N] [--jobs N] [--keep DIR] [target...]
# Default: every target for 20 s, at most min(cores, 4) at once; with --runs a target stops
# after N inputs or N seconds, whichever comes first. --keep DIR keeps the grown corpora. Exit status 1 when any
# target found a fault; its crash input and log are kept under the build's fuzz-out/.
set -euo pipefail
REPO="$(cd "$(dirname "$0")/.." && pwd)"
cd "$REPO"
BUILD="${VORN_FUZZ_BUILD:-$REPO/build-fuzz}"
SECONDS_EACH=20
RUNS=""
JOBS="$(nproc)"
((JOBS > 4)) && JOBS=4
KEEP=""
TARGETS=()
while (($#)); do
  case "$1" in
    --seconds) SECONDS_EACH="$2"; shift 2 ;;
    --runs) RUNS="$2"; shift 2 ;;
    --jobs) JOBS="$2"; shift 2 ;;
    --keep) KEEP="$2"; shift 2 ;;
    *) TARGETS+=("$1"); shift ;;
  esac
done

CXX=clang++ CC=clang cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORN_BUILD_APP=OFF -DVORN_BUILD_SERVER=ON -DVORN_BUILD_TESTS=OFF -DVORN_BUILD_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" >/dev/null

if ((${#TARGETS[@]} == 0)); then
  for f in fuzz/*_fuzz.cpp; do TARGETS+=("$(basename "$f" .cpp)"); done
fi

OUT="$BUILD/fuzz-out"
rm -rf "$OUT"
mkdir -p "$OUT"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_one() {
  local t="$1"
  local scratch="${KEEP:+$KEEP/$t}"
  scratch="${scratch:-$OUT/$t.corpus}"
  mkdir -p "$scratch" "$OUT/$t.crash"
  local limit=(-max_total_time="$SECONDS_EACH")
  [[ -n "$RUNS" ]] && limit+=(-runs="$RUNS")
  if "$BUILD/fuzz/$t" "${limit[@]}" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$OUT/$t.crash/" -print_final_stats=1 \
       "$scratch" "fuzz/corpus/$t" >"$OUT/$t.log" 2>&1; then
    local execs cov
    execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$OUT/$t.log" | grep -o '[0-9]*$' || true)"
    cov="$(grep -o 'cov: [0-9]*' "$OUT/$t.log" | tail -n 1 | grep -o '[0-9]*' || true)"
    echo "fuzz: $t ok, ${execs:-?} inputs, coverage ${cov:-?} edges"
  else
    echo "fuzz: $t FOUND A FAULT (log: $OUT/$t.log, input: $OUT/$t.crash/)"
    tail -n 30 "$OUT/$t.log"
    return 1
  fi
}

failed=0
running=0
for t in "${TARGETS[@]}"; do
  if ((running >= JOBS)); then
    wait -n || failed=1
    ((running--))
  fi
  run_one "$t" &
  ((++running))
done
while ((running > 0)); do
  wait -n || failed=1
  ((running--))
done
exit "$failed"
