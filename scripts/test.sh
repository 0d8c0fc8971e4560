#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD="${1:-build-ci}"
JOBS="$(nproc)"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_APP=ON -DVORN_BUILD_SERVER=ON -DVORN_BUILD_TESTS=ON
cmake --build "$BUILD" -j "$JOBS"
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 300)
echo "test: build and tests done after ${SECONDS} s"

# Both Debian packages, built with a throwaway key and checked by lintian, appstreamcli,
# desktop-file-validate, systemd-analyze and nginx -t.
VORN_PACKAGE_JOBS="$JOBS" bash scripts/package_test.sh "$BUILD-deb"
echo "test: packages done after ${SECONDS} s"

# The unit, screen and server tests again with AddressSanitizer and UndefinedBehaviorSanitizer
# (without the real host: its tests exercise SDL, mpv and the display, not our parsers).
cmake -S . -B "$BUILD-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_APP=OFF -DVORN_BUILD_SERVER=ON \
  -DVORN_BUILD_TESTS=ON -DVORN_SANITIZE=ON
cmake --build "$BUILD-asan" -j "$JOBS"
(cd "$BUILD-asan" && ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --output-on-failure -j "$JOBS" --timeout 600)
echo "test: sanitizer build and tests done after ${SECONDS} s"

# Every fuzz target for a short fixed time from its seed corpus (clang, ASan + UBSan).
VORN_FUZZ_BUILD="$BUILD-fuzz" bash scripts/fuzz.sh --seconds "${VORN_FUZZ_SECONDS:-20}"
echo "test: fuzzing done after ${SECONDS} s"
