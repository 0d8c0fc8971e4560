#!/usr/bin/env bash
# The one benchmark command: installs what the benchmarks need, builds the app, the server
# and the benchmark programs in build-bench/ (optimised, no tests), runs every benchmark
# and prints the table. Options go to bench/bench.py (e.g. --runs 3, --only spinner,menu).
#
#   bash bench/run.sh [--build DIR] [bench.py options]
set -euo pipefail
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$REPO"
BUILD="$REPO/build-bench"
ARGS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD="$(realpath -m "$2")"; shift 2 ;;
    *) ARGS+=("$1"); shift ;;
  esac
done
JOBS="$(nproc)"
[ "$JOBS" -gt 4 ] && JOBS=4

bash scripts/setup.sh
bash bench/setup.sh
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_APP=ON -DVORN_BUILD_SERVER=ON \
  -DVORN_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target vorn_bench bare_sdl bare_mpv audio_bench bare_mixer speed_audio vorn_app vorn_driver vorn_server vorn_admin | tail -1
exec python3 bench/bench.py --build "$BUILD" "${ARGS[@]}"
