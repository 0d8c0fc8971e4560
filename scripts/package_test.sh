#!/usr/bin/env bash
# Builds both Debian packages with a throwaway key and CA and checks them as Debian would:
# lintian, appstreamcli, desktop-file-validate, systemd-analyze, nginx -t on the site, and
# their contents path by path, and unpacked into one root where they run against each
# other (tests/install/install_test.py). Usage: scripts/package_test.sh [build-dir]
set -euo pipefail
REPO="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(realpath -m "${1:-$REPO/build-deb}")"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
fail() { echo "package_test: FAIL: $*" >&2; exit 1; }
ok() { echo "package_test: ok: $*"; }

# Throwaway secrets: never the local set-up's key in var/.
(umask 077; openssl rand -hex 16 > "$T/key")
KEY="$(cat "$T/key")"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=package test CA" \
  -keyout "$T/ca.key" -out "$T/ca.pem" 2>/dev/null

# Bad arguments are refused before anything is built.
refused() { if bash "$REPO/scripts/package.sh" "$@" --build-dir "$T/never" >/dev/null 2>&1; then fail "accepted: $*"; fi
            [ ! -e "$T/never" ] || fail "built after bad arguments: $*"; }
HOSTS=(--api-host-cn https://cn.school.test --api-host-tw https://tw.school.test:8443)
refused "${HOSTS[@]}"
refused "${HOSTS[@]}" --shared-key "$T/missing"
printf 'not a key\n' > "$T/badkey"; refused "${HOSTS[@]}" --shared-key "$T/badkey"
refused --api-host-cn http://cn.school.test --api-host-tw https://tw.school.test --shared-key "$T/key"
cat "$T/ca.pem" "$T/ca.key" > "$T/ca_and_key.pem"; refused "${HOSTS[@]}" --shared-key "$T/key" --extra-ca "$T/ca_and_key.pem"
refused "${HOSTS[@]}" --shared-key "$T/key" --bogus
ok "bad arguments refused"

bash "$REPO/scripts/package.sh" "${HOSTS[@]}" --shared-key "$T/key" --extra-ca "$T/ca.pem" \
  --build-dir "$BUILD" --out "$T/out" --jobs "${VORN_PACKAGE_JOBS:-4}" >"$T/build.log" 2>&1 ||
  { tail -40 "$T/build.log"; fail "scripts/package.sh"; }
APP="$(ls "$T"/out/vorn-app_*.deb)"
SERVER="$(ls "$T"/out/vorn-server_*.deb)"

# lintian: no errors, and no warnings either (none is accepted today).
# Its exit status is 1 for errors and 2 when it could not check at all.
rc=0; lintian --tag-display-limit 0 "$APP" "$SERVER" > "$T/lintian.txt" 2>&1 || rc=$?
[ "$rc" -le 1 ] || { cat "$T/lintian.txt"; fail "lintian could not check the packages"; }
grep -E '^(E|W): ' "$T/lintian.txt" && fail "lintian reports the lines above"
[ "$rc" -eq 0 ] || { cat "$T/lintian.txt"; fail "lintian exits with $rc"; }
ok "lintian: no errors, no warnings"

for d in app server; do mkdir -p "$T/$d"; done
dpkg-deb -x "$APP" "$T/app"
dpkg-deb -x "$SERVER" "$T/server"

# What each package must hold.
dpkg-deb -c "$APP" | awk '{print $6}' | sed 's|^\./|/|' > "$T/app.list"
dpkg-deb -c "$SERVER" | awk '{print $6}' | sed 's|^\./|/|' > "$T/server.list"
ID=com.kaloenglish.CourseApp
for p in /usr/bin/vorn_app /usr/share/applications/$ID.desktop /usr/share/metainfo/$ID.metainfo.xml \
         /usr/share/icons/hicolor/48x48/apps/vorn-app.png /usr/share/icons/hicolor/64x64/apps/vorn-app.png \
         /usr/share/icons/hicolor/128x128/apps/vorn-app.png /usr/share/icons/hicolor/256x256/apps/vorn-app.png \
         /usr/share/man/man1/vorn_app.1.gz \
         /usr/share/doc/vorn-app/copyright /usr/share/doc/vorn-app/changelog.gz; do
  grep -qxF "$p" "$T/app.list" || fail "vorn-app lacks $p"
done
grep -q '/layouts/.*\.json$' "$T/app.list" || fail "vorn-app lacks the layouts"
grep -q '/assets/.*\.png$' "$T/app.list" || fail "vorn-app lacks the assets"
for p in /usr/bin/vorn_server /usr/bin/vorn_admin /lib/systemd/system/vorn-server.service \
         /lib/systemd/system/vorn-server@.service /etc/vorn/server.conf \
         /etc/nginx/sites-available/vorn /etc/nginx/snippets/vorn-proxy.conf /etc/nginx/snippets/vorn-staff-proxy.conf \
         /etc/logrotate.d/vorn-server \
         /usr/share/man/man1/vorn_server.1.gz /usr/share/man/man1/vorn_admin.1.gz \
         /usr/share/doc/vorn-server/copyright /usr/share/doc/vorn-server/changelog.gz; do
  grep -qxF "$p" "$T/server.list" || fail "vorn-server lacks $p"
done
# The site is offered, never enabled: it needs the school's certificate first.
grep -q '^/etc/nginx/sites-enabled/.' "$T/server.list" && fail "vorn-server enables its nginx site"
dpkg-deb --ctrl-tarfile "$SERVER" | tar -xO ./conffiles > "$T/conffiles"
for c in /etc/vorn/server.conf /etc/nginx/sites-available/vorn /etc/logrotate.d/vorn-server; do
  grep -qxF "$c" "$T/conffiles" || fail "$c is not a conffile"
done
ok "package contents"

# The two packages unpacked into one root: their server and admin tool set up a school,
# the build's driver beside their programs signs in with the packaged layouts and assets,
# and the packaged app starts and quits.
VORN_INSTALL_FROM_DEBS="$APP:$SERVER" timeout 300 python3 "$REPO/tests/install/install_test.py" "$BUILD" "$REPO" \
  >"$T/installed.log" 2>&1 || { cat "$T/installed.log"; fail "the unpacked packages do not run"; }
ok "the unpacked packages run: server, admin tool and app against each other"

# The packaged admin tool reads the package's settings when --config is not given.
if [ ! -e /etc/vorn/server.conf ]; then
  out="$(env -u VORN_LOCAL_DIR "$T/server/usr/bin/vorn_admin" account-list 2>&1)" && fail "vorn_admin ran without settings"
  grep -qF "no settings file at /etc/vorn/server.conf" <<<"$out" || fail "vorn_admin without --config: $out"
  ok "the admin tool's default settings are /etc/vorn/server.conf"
fi

# What they must never hold: a key file, a private key, the build's paths. The app carries
# the shared key by design (it signs requests with it); the server's package never does.
grep -Ei '(shared_key|\.key|\.pem)$' "$T/app.list" "$T/server.list" && fail "a key or certificate file is packaged"
grep -rlF 'PRIVATE KEY' "$T/app" "$T/server" && fail "a private key is packaged"
grep -rlF "$KEY" "$T/server" && fail "the shared key is in the server's package"
# The settings the packaged app was compiled with (the compiler splits such strings up in
# the binary, so they are read where the build wrote them).
SETTINGS="$BUILD/generated/build_settings.cpp"
for v in "$KEY" https://cn.school.test https://tw.school.test:8443 "$(sed -n 2p "$T/ca.pem")"; do
  grep -qF "$v" "$SETTINGS" || fail "the app was not built with \"$v\""
done
grep -rlF -e "$REPO" -e "$BUILD" "$T/app" "$T/server" && fail "a build path is in a package"
ok "no key file, no private key, no build path"

desktop-file-validate "$T/app/usr/share/applications/$ID.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$T/app/usr/share/metainfo/$ID.metainfo.xml" || fail "appstreamcli validate"
ok "desktop entry and metainfo"

# systemd-analyze checks the unit against the packaged binaries: a root with the package
# and this machine's own units (the targets it names). It reports problems on stderr and
# still exits 0, so any output fails too.
cp -a /lib/systemd/system/. "$T/server/lib/systemd/system/"
systemd-analyze verify --man=no --root="$T/server" vorn-server.service vorn-server@2.service > "$T/verify.txt" 2>&1 ||
  { cat "$T/verify.txt"; fail "systemd-analyze verify"; }
[ ! -s "$T/verify.txt" ] || { cat "$T/verify.txt"; fail "systemd-analyze verify reports the lines above"; }
systemd-analyze security --offline=yes --threshold=20 --root="$T/server" vorn-server.service > "$T/security.txt" 2>&1 ||
  { tail -5 "$T/security.txt"; fail "the unit's sandbox is weaker than exposure 2.0 (threshold 20 of 100)"; }
systemd-analyze security --offline=yes --threshold=20 --root="$T/server" vorn-server@2.service > "$T/security2.txt" 2>&1 ||
  { tail -5 "$T/security2.txt"; fail "the extra processes' sandbox is weaker than exposure 2.0"; }
ok "systemd-analyze verify, exposure $(grep -o 'level for vorn-server.service: [0-9.]*' "$T/security.txt" | grep -o '[0-9.]*$')"

# The site as nginx reads it, with a test certificate and logs in the temporary folder.
mkdir -p "$T/nginx/snippets" "$T/nginx/logs"
cp "$T/server/etc/nginx/snippets/vorn-proxy.conf" "$T/server/etc/nginx/snippets/vorn-staff-proxy.conf" "$T/nginx/snippets/"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=school.test" \
  -keyout "$T/nginx/site.key" -out "$T/nginx/site.pem" 2>/dev/null
sed -e "s|/etc/ssl/certs/vorn-school.pem|$T/nginx/site.pem|; s|/etc/ssl/private/vorn-school.key|$T/nginx/site.key|" \
    -e "s|/var/log/vorn/|$T/nginx/logs/|" "$T/server/etc/nginx/sites-available/vorn" > "$T/nginx/site"
grep -q '/var/log\|/etc/ssl' "$T/nginx/site" && fail "the site names paths the test did not replace"
cat > "$T/nginx/nginx.conf" <<CONF
pid $T/nginx/nginx.pid;
error_log stderr crit;
events {}
http {
  access_log off;
  include $T/nginx/site;
}
CONF
nginx -t -q -e stderr -p "$T/nginx/" -c "$T/nginx/nginx.conf" || fail "nginx -t on the site"
ok "nginx -t on the site"

for s in postinst prerm postrm; do sh -n "$REPO/packaging/server/$s" || fail "$s does not parse"; done
echo "package_test: all checks passed"
