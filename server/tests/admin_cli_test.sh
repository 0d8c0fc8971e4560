#!/usr/bin/env bash
# The admin tool end to end on a temporary database: every command, and refusals that
# must leave the database as it was.
#   admin_cli_test.sh PATH/TO/vorn_admin
set -uo pipefail
ADMIN="$1"
DIR="$(mktemp -d)"
trap 'rm -rf "$DIR"' EXIT
printf '0123456789abcdef0123456789abcdef\n' > "$DIR/shared_key"
cat > "$DIR/server.conf" <<CONF
shared_key_file = shared_key
database = data/vorn.db
argon2_memory_kib = 64
argon2_time_cost = 1
CONF
A=("$ADMIN" --config "$DIR/server.conf")
fails=0
pass=0
ok() { if "$@" >"$DIR/out" 2>&1; then pass=$((pass + 1)); else echo "FAILED (exit $?): $*"; cat "$DIR/out"; fails=$((fails + 1)); fi; }
refused() {  # exit code 2 or 1 and a message naming the problem ($1)
  local want="$1"; shift
  if "$@" >"$DIR/out" 2>&1; then echo "FAILED (accepted): $*"; fails=$((fails + 1));
  elif ! grep -q -- "$want" "$DIR/out"; then echo "FAILED (message): $* -> $(cat "$DIR/out")"; fails=$((fails + 1));
  else pass=$((pass + 1)); fi
}
has() { if grep -q -- "$1" "$DIR/out"; then pass=$((pass + 1)); else echo "FAILED: output lacks \"$1\":"; cat "$DIR/out"; fails=$((fails + 1)); fi; }
snapshot() { "${A[@]}" account-list; }

refused "vorn_admin init" "${A[@]}" account-list
ok "${A[@]}" init; has "schema version 2"
ok "${A[@]}" init

ok "${A[@]}" account-add Anna --password secret1 --name "王小明" --english-name Anna --school "North" --course A=2030-01-31 --course PA=2030-06-30
has "added anna"
ok "${A[@]}" account-add bob --course B=2030-01-01; has "with password "
ok "${A[@]}" account-list; has "anna  name=王小明"; has "A=2030-01-31"; has "PA=2030-06-30"; has "signed in: no"

before="$(snapshot)"
refused "exists already" "${A[@]}" account-add anna --password secret1
refused "6 to 20" "${A[@]}" account-add carl --password short
refused "not a date" "${A[@]}" account-add carl --course A=2030-02-30
refused "CODE A-F" "${A[@]}" account-add carl --course G=2030-01-01
refused "must not hold" "${A[@]}" account-add "carl|x"
refused "no account" "${A[@]}" account-set nobody --name x
refused "must not hold" "${A[@]}" account-set anna --name "a|b"
refused "unknown option" "${A[@]}" account-set anna --colour red
[ "$before" = "$(snapshot)" ] && pass=$((pass + 1)) || { echo "FAILED: a refused command changed the database"; fails=$((fails + 1)); }

ok "${A[@]}" account-set anna --course A=- --course B=2031-01-01 --type s --card-cover 1 --sign-out
ok "${A[@]}" account-list; has "type=s  card_cover=1"; has "courses: B=2031-01-01 PA=2030-06-30"
echo "newpass1" | ok "${A[@]}" account-set anna --password-stdin

ok "${A[@]}" note-add --date 2030-03-05 --subject "Unit A1" --content "Watch it" --video A1P3
ok "${A[@]}" note-add --date 2030-03-05 --subject "Homework" --content "" --school North
refused "--video takes" "${A[@]}" note-add --date 2030-03-06 --subject x --content y --video A1P21
refused "must not hold" "${A[@]}" note-add --date 2030-03-06 --subject "a|b" --content y
refused "--date" "${A[@]}" note-add --date 2030-02-30 --subject x --content y
ok "${A[@]}" note-list --month 2030-03; has "2030-03-05  (every school)"; has "video A1P3"; has "North"

ok "${A[@]}" efl-set 1 --name-cn "问候" --name-tw "問候" --title Hello --title "Good bye"; has "2 videos"
refused "must not hold" "${A[@]}" efl-set 2 --name-cn "a&b" --name-tw x
refused "1 to 6" "${A[@]}" efl-set 7 --name-cn a --name-tw b

ok "${A[@]}" records; ok "${A[@]}" records --account anna --limit 5
refused "positive" "${A[@]}" records --limit 0

month_before="$(date +%Y-%m)"  # the seed may run on either side of a month's end
ok "${A[@]}" seed-demo --password demopw1 --accounts-out "$DIR/accounts.txt"
has "demo_expired"; has "demopw1"
grep -q "demo_one" "$DIR/accounts.txt" && pass=$((pass + 1)) || { echo "FAILED: accounts file"; fails=$((fails + 1)); }
[ "$(stat -c %a "$DIR/accounts.txt")" = 600 ] && pass=$((pass + 1)) || { echo "FAILED: accounts file mode"; fails=$((fails + 1)); }
ok "${A[@]}" demo-month
month_after="$(date +%Y-%m)"
if [ "$(cat "$DIR/out")" = "$month_before" ] || [ "$(cat "$DIR/out")" = "$month_after" ]; then pass=$((pass + 1));
else echo "FAILED: demo-month printed \"$(cat "$DIR/out")\", not $month_before or $month_after"; fails=$((fails + 1)); fi
refused "unknown command" "${A[@]}" drop-everything

echo "$pass passed, $fails failed"
[ "$fails" = 0 ]
