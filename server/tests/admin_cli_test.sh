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
says() {  # exit code $1 and exactly the output $2
  local code="$1" want="$2"; shift 2
  "$@" >"$DIR/out" 2>&1; local got=$?
  if [ "$got" = "$code" ] && [ "$(cat "$DIR/out")" = "$want" ]; then pass=$((pass + 1));
  else echo "FAILED: $* -> exit $got, \"$(cat "$DIR/out")\"; expected exit $code, \"$want\""; fails=$((fails + 1)); fi
}
HINT="(see vorn_admin --help)"

refused "vorn_admin init" "${A[@]}" account-list
# Without --config the settings file of the local set-up is looked for and named.
says 2 "vorn_admin: no database set: no --config FILE given and no settings file at $DIR/none/server.conf (scripts/server_setup.sh writes it; or give --database FILE)
$HINT" env VORN_LOCAL_DIR="$DIR/none" "$ADMIN" account-list
says 2 "vorn_admin: no database set: no --config FILE given and no settings file at $DIR/none/server.conf (scripts/server_setup.sh writes it; or give --database FILE)
$HINT" env VORN_LOCAL_DIR="$DIR/none" "$ADMIN" init
ok "${A[@]}" init; has "schema version 4"
ok "${A[@]}" init
# ... and read when it is there.
mkdir -p "$DIR/local"; cp "$DIR/server.conf" "$DIR/local/server.conf"; cp "$DIR/shared_key" "$DIR/local/"
ok env VORN_LOCAL_DIR="$DIR/local" "$ADMIN" init; has "$DIR/local/data/vorn.db at schema version 4"
# Commands without options refuse any rather than do their work and exit 0.
says 2 "vorn_admin: unknown option --all for account-list
$HINT" "${A[@]}" account-list --all
says 2 "vorn_admin: unknown option --force for init
$HINT" "${A[@]}" init --force
says 2 "vorn_admin: demo-month takes no arguments (got \"2030-03\")
$HINT" "${A[@]}" demo-month 2030-03
says 2 "vorn_admin: note-list takes only options (got \"2030-03\")
$HINT" "${A[@]}" note-list 2030-03
says 2 "vorn_admin: unknown option --colour
$HINT" "$ADMIN" --colour red --config "$DIR/server.conf" init

ok "${A[@]}" account-add Anna --password secret1 --name "王小明" --english-name Anna --school "North" --course A=2030-01-31 --course PA=2030-06-30
has "added anna"
ok "${A[@]}" account-add bob --course B=2030-01-01; has "with password "
ok "${A[@]}" account-list; has "anna  name=王小明"; has "A=2030-01-31"; has "PA=2030-06-30"; has "signed in: no"

before="$(snapshot)"
refused "exists already" "${A[@]}" account-add anna --password secret1
refused "6 to 20" "${A[@]}" account-add carl --password short
says 2 "vorn_admin: --course 2030-02-30 is an impossible date: February 2030 has 28 days
$HINT" "${A[@]}" account-add carl --course A=2030-02-30
says 2 "vorn_admin: --course takes YYYY-MM-DD, not \"soon\"
$HINT" "${A[@]}" account-add carl --course A=soon
refused "CODE A-F" "${A[@]}" account-add carl --course G=2030-01-01
refused "must not hold" "${A[@]}" account-add "carl|x"
refused "no account" "${A[@]}" account-set nobody --name x
refused "must not hold" "${A[@]}" account-set anna --name "a|b"
refused "unknown option" "${A[@]}" account-set anna --colour red
[ "$before" = "$(snapshot)" ] && pass=$((pass + 1)) || { echo "FAILED: a refused command changed the database"; fails=$((fails + 1)); }

# "changed" names what changed, and only when something did.
says 2 "vorn_admin: nothing to change: give one of the account options
$HINT" "${A[@]}" account-set anna
says 0 "anna is unchanged: it already had these values" "${A[@]}" account-set anna --name "王小明" --school North --course A=2030-01-31 --course C=- --sign-out
[ "$before" = "$(snapshot)" ] && pass=$((pass + 1)) || { echo "FAILED: an unchanged account was written"; fails=$((fails + 1)); }
says 0 "changed anna: type, card cover, course A removed, course B" "${A[@]}" account-set anna --course A=- --course B=2031-01-01 --type s --card-cover 1 --sign-out
ok "${A[@]}" account-list; has "type=s  card_cover=1"; has "courses: B=2031-01-01 PA=2030-06-30"
echo "newpass1" | says 0 "changed anna: card cover, password" "${A[@]}" account-set anna --password-stdin
says 0 "changed anna: password" "${A[@]}" account-set anna --password newpass2 --card-cover 0

ok "${A[@]}" note-add --date 2030-03-05 --subject "Unit A1" --content "Watch it" --video A1P3
ok "${A[@]}" note-add --date 2030-03-05 --subject "Homework" --content "" --school North
refused "--video takes" "${A[@]}" note-add --date 2030-03-06 --subject x --content y --video A1P21
refused "must not hold" "${A[@]}" note-add --date 2030-03-06 --subject "a|b" --content y
# Impossible dates are named as such, apart from a missing or mistyped one.
for row in "2026-02-30|--date 2026-02-30 is an impossible date: February 2026 has 28 days" \
           "2028-02-30|--date 2028-02-30 is an impossible date: February 2028 has 29 days" \
           "2026-04-31|--date 2026-04-31 is an impossible date: April 2026 has 30 days" \
           "2026-13-01|--date 2026-13-01 is an impossible date: there is no month 13" \
           "2026-03-00|--date 2026-03-00 is an impossible date: March 2026 has 31 days" \
           "0000-03-01|--date 0000-03-01 is an impossible date: there is no year 0" \
           "5 March|--date takes YYYY-MM-DD, not \"5 March\"" \
           "2026-3-5|--date takes YYYY-MM-DD, not \"2026-3-5\""; do
  says 2 "vorn_admin: ${row#*|}
$HINT" "${A[@]}" note-add --date "${row%%|*}" --subject x --content y
done
says 2 "vorn_admin: --date YYYY-MM-DD is needed
$HINT" "${A[@]}" note-add --subject x --content y
says 2 "vorn_admin: --month 2030-13 is an impossible date: there is no month 13
$HINT" "${A[@]}" note-list --month 2030-13
says 2 "vorn_admin: --month takes YYYY-MM, not \"2030-03-01\"
$HINT" "${A[@]}" note-list --month 2030-03-01
ok "${A[@]}" note-list --month 2030-03; has "2030-03-05  (every school)"; has "video A1P3"; has "North"

# A note added twice is deleted by the id note-list shows; the other stays.
ok "${A[@]}" note-add --date 2030-03-05 --subject "Unit A1" --content "Watch it" --video A1P3; has "added note 3"
says 0 "1  2030-03-05  (every school)           Unit A1  video A1P3  [Watch it]
2  2030-03-05  North                    Homework  []
3  2030-03-05  (every school)           Unit A1  video A1P3  [Watch it]" "${A[@]}" note-list --month 2030-03
says 0 "deleted note 3  2030-03-05  (every school)           Unit A1  video A1P3  [Watch it]" "${A[@]}" note-delete --id 3
says 0 "1  2030-03-05  (every school)           Unit A1  video A1P3  [Watch it]
2  2030-03-05  North                    Homework  []" "${A[@]}" note-list --month 2030-03
says 2 "vorn_admin: no note 3 (note-list --month YYYY-MM shows the ids)
$HINT" "${A[@]}" note-delete --id 3
says 2 "vorn_admin: --id N is needed (note-list --month YYYY-MM shows the ids)
$HINT" "${A[@]}" note-delete
says 2 "vorn_admin: --id takes a note's number, not \"three\"
$HINT" "${A[@]}" note-delete --id three
says 2 "vorn_admin: note-delete takes the note as --id N (see note-list)
$HINT" "${A[@]}" note-delete 1
says 2 "vorn_admin: unknown option --all
$HINT" "${A[@]}" note-delete --all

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

# An account with play records is kept unless they are deleted with it.
ok "${A[@]}" account-add dora --password secret4 --course A=2030-01-31
says 0 "deleted dora" "${A[@]}" account-delete Dora
says 2 "vorn_admin: no account \"dora\"
$HINT" "${A[@]}" account-delete dora
says 2 "vorn_admin: give exactly one account name
$HINT" "${A[@]}" account-delete
says 2 "vorn_admin: unknown option --force
$HINT" "${A[@]}" account-delete bob --force
if ! command -v sqlite3 >/dev/null; then
  echo "FAILED: the sqlite3 program is needed (scripts/setup.sh installs it)"; fails=$((fails + 1))
else
  db="$DIR/data/vorn.db"
  sqlite3 "$db" "INSERT INTO play_records (account_id, deviceid, cname, edition, played_at)
                 SELECT id, 'dev', 'A1P1', 'cn', 1 FROM accounts WHERE account = 'bob';
                 INSERT INTO play_records (account_id, deviceid, cname, edition, played_at)
                 SELECT id, 'dev', 'A1P2', 'cn', 2 FROM accounts WHERE account = 'bob';"
  says 2 "vorn_admin: bob has 2 play records and is kept; --with-records deletes them with the account
$HINT" "${A[@]}" account-delete bob
  ok "${A[@]}" records --account bob; has "A1P2"
  says 0 "deleted bob and its 2 play records" "${A[@]}" account-delete bob --with-records
  says 0 "" "${A[@]}" records --account bob
  [ "$(sqlite3 "$db" "SELECT count(*) FROM courses c LEFT JOIN accounts a ON a.id = c.account_id WHERE a.id IS NULL")" = 0 ] \
    && pass=$((pass + 1)) || { echo "FAILED: courses of a deleted account remain"; fails=$((fails + 1)); }
fi

# Staff accounts for the web page: apart from the pupils', passwords of 10 characters or more.
says 0 "added staff account wang" "${A[@]}" staff-add Wang --name "王老师" --password teacher-pw-1
ok "${A[@]}" staff-add li; has "added staff account li with password "
[ "$(grep -o 'password [a-z0-9]*' "$DIR/out" | cut -c10- | wc -c)" = 17 ] && pass=$((pass + 1)) \
  || { echo "FAILED: a generated staff password has 16 characters: $(cat "$DIR/out")"; fails=$((fails + 1)); }
says 2 "vorn_admin: the staff account \"wang\" exists already
$HINT" "${A[@]}" staff-add wang --password teacher-pw-2
says 2 "vorn_admin: a staff password has at least 10 characters (and no control characters)
$HINT" "${A[@]}" staff-add short --password 123456789
ok "${A[@]}" staff-list; has "wang  name=王老师  last sign-in: never"; has "^li "
printf 'new-teacher-pw\n' | "${A[@]}" staff-passwd wang --password-stdin >"$DIR/out" 2>&1
has "new password for staff account wang; its sessions ended"
says 2 "vorn_admin: no staff account \"nobody\"
$HINT" "${A[@]}" staff-passwd nobody --password long-enough-1
says 0 "removed staff account li" "${A[@]}" staff-remove li
says 2 "vorn_admin: no staff account \"li\"
$HINT" "${A[@]}" staff-remove li
# A pupil's name is no staff account, and the other way round.
says 2 "vorn_admin: no staff account \"anna\"
$HINT" "${A[@]}" staff-remove anna
if command -v sqlite3 >/dev/null; then
  # Kept as Argon2id only, never the password.
  [ "$(sqlite3 "$DIR/data/vorn.db" "SELECT count(*) FROM staff_accounts WHERE password_hash LIKE '\$argon2id\$%'")" = 1 ] \
    && ! grep -q "new-teacher-pw\|teacher-pw-1" "$DIR/data/vorn.db" && pass=$((pass + 1)) \
    || { echo "FAILED: staff passwords are not kept as Argon2id hashes only"; fails=$((fails + 1)); }
fi

echo "$pass passed, $fails failed"
[ "$fails" = 0 ]
