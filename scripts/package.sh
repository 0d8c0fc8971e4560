#!/usr/bin/env bash
# Builds the two Debian packages, vorn-app and vorn-server, for a school: its API hosts,
# shared key and CA are build settings of the app, given here as arguments.
#
#   scripts/package.sh --api-host-cn URL --api-host-tw URL --shared-key FILE
#                      [--phonics-base-url URL] [--extra-ca FILE] [--build-dir DIR]
#                      [--out DIR] [--jobs N]
#
# --shared-key FILE   file with the 32 lower-case hex digits the school's server uses
#                     (its /etc/vorn/shared_key); read at build time, never packaged
# --extra-ca FILE     PEM file of CA certificates the app trusts besides the system's
#                     (the school's own CA); certificates only, a private key is refused
# --phonics-base-url  base address of the phonics tracks (default API host cn + /content/)
# Writes vorn-app_VERSION_ARCH.deb and vorn-server_VERSION_ARCH.deb into --out (default
# the build folder, default build-deb); prints their paths.
set -euo pipefail
REPO="$(cd "$(dirname "$0")/.." && pwd)"

die() { echo "package: $*" >&2; exit 2; }
HOST_CN="" HOST_TW="" KEY_FILE="" CA_FILE="" PHONICS=""
BUILD="$REPO/build-deb" OUT="" JOBS="$(nproc 2>/dev/null || echo 2)"
while [ $# -gt 0 ]; do
  case "$1" in
    --api-host-cn) HOST_CN="${2-}"; shift 2 || die "--api-host-cn needs a value" ;;
    --api-host-tw) HOST_TW="${2-}"; shift 2 || die "--api-host-tw needs a value" ;;
    --shared-key) KEY_FILE="${2-}"; shift 2 || die "--shared-key needs a file" ;;
    --extra-ca) CA_FILE="${2-}"; shift 2 || die "--extra-ca needs a file" ;;
    --phonics-base-url) PHONICS="${2-}"; shift 2 || die "--phonics-base-url needs a value" ;;
    --build-dir) BUILD="$(realpath -m "${2-}")"; shift 2 || die "--build-dir needs a folder" ;;
    --out) OUT="$(realpath -m "${2-}")"; shift 2 || die "--out needs a folder" ;;
    --jobs) JOBS="${2-}"; shift 2 || die "--jobs needs a number" ;;
    -h|--help) sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) die "unknown argument \"$1\" (see --help)" ;;
  esac
done

[ -n "$HOST_CN" ] || die "--api-host-cn is missing"
[ -n "$HOST_TW" ] || die "--api-host-tw is missing"
[ -n "$KEY_FILE" ] || die "--shared-key is missing"
for h in "$HOST_CN" "$HOST_TW"; do
  [[ "$h" =~ ^https://[A-Za-z0-9.-]+(:[0-9]{1,5})?$ ]] || die "an API host is https://host[:port], got \"$h\""
done
[ -z "$PHONICS" ] && PHONICS="$HOST_CN/content/"
[[ "$PHONICS" =~ ^https://[^[:space:]]+/$ ]] || die "--phonics-base-url is an https address ending in /, got \"$PHONICS\""
[ -f "$KEY_FILE" ] && [ -r "$KEY_FILE" ] || die "cannot read the shared key file \"$KEY_FILE\""
KEY="$(tr -d '[:space:]' < "$KEY_FILE")"
[[ "$KEY" =~ ^[0-9a-f]{32}$ ]] || die "\"$KEY_FILE\" does not hold 32 lower-case hex digits"
if [ -n "$CA_FILE" ]; then
  [ -f "$CA_FILE" ] && [ -r "$CA_FILE" ] || die "cannot read the CA file \"$CA_FILE\""
  grep -q 'PRIVATE KEY' "$CA_FILE" && die "\"$CA_FILE\" holds a private key; give the CA certificate alone"
  openssl x509 -in "$CA_FILE" -noout 2>/dev/null || die "\"$CA_FILE\" is not a PEM certificate"
  CA_FILE="$(realpath "$CA_FILE")"
fi
[[ "$JOBS" =~ ^[1-9][0-9]*$ ]] || die "--jobs takes a number, got \"$JOBS\""
OUT="${OUT:-$BUILD}"

# Debian's build flags (hardening, and no build path in the binaries), as a package build
# of Debian's own gets them.
cd "$REPO"
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"

# A fresh configuration each time: cached settings of an earlier school never leak in.
rm -f "$BUILD/CMakeCache.txt"
# VORN_LOCAL_DIR: where the installed admin tool looks for server.conf without --config.
# The key is given inline, so nothing is generated there at build time.
CXXFLAGS="$CXXFLAGS" LDFLAGS="$LDFLAGS" cmake -S "$REPO" -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVORN_BUILD_APP=ON -DVORN_BUILD_SERVER=ON -DVORN_BUILD_TESTS=OFF -DVORN_PACKAGING=ON \
  -DVORN_LOCAL_DIR=/etc/vorn \
  -DVORN_API_HOST_CN="$HOST_CN" -DVORN_API_HOST_TW="$HOST_TW" -DVORN_PHONICS_BASE_URL="$PHONICS" \
  -DVORN_SHARED_KEY="$KEY" -DVORN_EXTRA_CA_FILE="$CA_FILE" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
# The key is in the cache as a build setting; the packages are made from the install tree.
(cd "$BUILD" && cpack -G DEB -B "$OUT" >/dev/null)
rm -rf "$OUT/_CPack_Packages"
ls "$OUT"/vorn-app_*.deb "$OUT"/vorn-server_*.deb
