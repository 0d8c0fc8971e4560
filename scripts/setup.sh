#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need. Idempotent: only
# missing packages are installed, and the package lists are updated once, only then.
set -euo pipefail

PACKAGES=(
  # toolchain and test framework
  g++ cmake ninja-build pkg-config git googletest libgtest-dev libgmock-dev
  # fuzzing: clang with libFuzzer's runtime
  clang libclang-rt-dev
  # libraries of the app and the server
  libssl-dev nlohmann-json3-dev libcurl4-openssl-dev libsecret-1-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev libmpv-dev
  libfontconfig-dev libcpp-httplib-dev libsqlite3-dev libargon2-dev libspdlog-dev
  # the audio players' playback speed: SoundTouch stretches, libmpg123 decodes for it
  libsoundtouch-dev libmpg123-dev
  # every binary's command line
  libcli11-dev
  # the school staff's web page: its templates (mustache), and its test in a real browser
  libmstch-dev chromium chromium-driver python3-selenium
  # the server's PostgreSQL store (libpq) and the PostgreSQL its tests and benchmark start
  libpq-dev postgresql
  # the admin tool's test writes play records as the server would
  sqlite3
  # the front server of the school server
  nginx-light wrk
  # fonts, certificates, headless display, content generation
  fonts-noto-cjk fonts-dejavu-core openssl ca-certificates curl python3 dbus xvfb xauth xdotool ffmpeg espeak-ng lame
  # the video player's benchmark baseline (the mpv command line on the same libmpv)
  mpv
  # the audio benchmark's baseline decoder
  mpg123
  # the media controls' tests call the app over D-Bus (gdbus)
  libglib2.0-bin
  # the Debian packages and their checks (scripts/package.sh, scripts/package_test.sh)
  dpkg-dev fakeroot lintian appstream desktop-file-utils help2man systemd
  # regenerating the packaged pictures (tools/art) and comparing screenshots
  librsvg2-bin imagemagick
  # the installed manual pages, made from each binary's --help
  help2man
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
