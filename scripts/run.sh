#!/usr/bin/env bash
# Runs the app end to end on this machine: installs what is missing, sets up and starts the
# local school server with its demo data behind its front server (nginx), builds and starts
# the app, and stops both servers when the app quits. Usage: scripts/run.sh
set -euo pipefail
REPO="$(cd "$(dirname "$0")/.." && pwd)"
cd "$REPO"
BUILD="$REPO/build"
JOBS="$(nproc)"

bash scripts/setup.sh
# Key, certificates, database and content first: the app build embeds the local CA.
bash scripts/server_setup.sh --no-accounts
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BUILD_APP=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target vorn_app

bash scripts/server_start.sh >/dev/null
trap 'bash scripts/server_start.sh --stop' EXIT

echo
cat "${VORN_LOCAL_DIR:-$REPO/var}/demo_accounts.txt"
echo

APP="$BUILD/bin/vorn_app"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: the app runs in a virtual X display (xvfb-run)."
  xvfb-run -a -s "-screen 0 1280x720x24" "$APP"
else
  "$APP"
fi
