#!/usr/bin/env python3
"""Running the school server as a school does: liveness and readiness answers, backups taken
under write load and restored, schema upgrades at start, and the refusals that keep a
database safe (a newer schema, a second server, a restore under a running server).

    operations_test.py BUILD_DIR
"""
import hashlib
import http.client
import os
import shutil
import sqlite3
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front_env import FrontEnv, md5  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build")
ADMIN = os.path.join(BUILD, "server", "vorn_admin")
SERVER = os.path.join(BUILD, "server", "vorn_server")
NO_LIMITS = {"record_burst": 1000000, "record_per_minute": 1000000}

# The schema as version 1 of the server wrote it, before sign_in_devices.
SCHEMA_V1 = """
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  account TEXT NOT NULL UNIQUE CHECK (length(account) BETWEEN 1 AND 64),
  name TEXT NOT NULL DEFAULT '',
  english_name TEXT NOT NULL DEFAULT '',
  school TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL DEFAULT 'n',
  card_cover INTEGER NOT NULL DEFAULT 0 CHECK (card_cover IN (0, 1)),
  login_hash TEXT NOT NULL,
  change_hash TEXT NOT NULL,
  current_device TEXT,
  last_login_at INTEGER,
  created_at INTEGER NOT NULL,
  demo INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE courses (
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  course TEXT NOT NULL CHECK (course IN ('A', 'B', 'C', 'D', 'E', 'F', 'PA', 'AA')),
  expiry TEXT NOT NULL CHECK (expiry GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]'),
  PRIMARY KEY (account_id, course)
);
CREATE TABLE calendar_notes (
  id INTEGER PRIMARY KEY,
  school TEXT,
  year INTEGER NOT NULL CHECK (year BETWEEN 1 AND 9999),
  month INTEGER NOT NULL CHECK (month BETWEEN 1 AND 12),
  day INTEGER NOT NULL CHECK (day BETWEEN 1 AND 31),
  subject TEXT NOT NULL CHECK (instr(subject, '|') = 0),
  content TEXT NOT NULL CHECK (instr(content, '|') = 0),
  video TEXT NOT NULL DEFAULT '' CHECK (instr(video, '|') = 0),
  demo INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX calendar_notes_month ON calendar_notes (year, month, day, id);
CREATE TABLE play_records (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  deviceid TEXT NOT NULL,
  cname TEXT NOT NULL,
  edition TEXT NOT NULL,
  played_at INTEGER NOT NULL
);
CREATE INDEX play_records_account ON play_records (account_id, played_at);
CREATE TABLE efl_categories (
  n INTEGER PRIMARY KEY CHECK (n BETWEEN 1 AND 6),
  name_cn TEXT NOT NULL CHECK (instr(name_cn, '|') = 0 AND instr(name_cn, '&') = 0),
  name_tw TEXT NOT NULL CHECK (instr(name_tw, '|') = 0 AND instr(name_tw, '&') = 0)
);
CREATE TABLE efl_videos (
  category INTEGER NOT NULL REFERENCES efl_categories(n) ON DELETE CASCADE,
  position INTEGER NOT NULL CHECK (position BETWEEN 1 AND 19),
  title TEXT NOT NULL CHECK (instr(title, '|') = 0 AND instr(title, '&') = 0),
  PRIMARY KEY (category, position)
);
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
PRAGMA user_version = 1;
"""
V1_TABLES = ["accounts", "courses", "calendar_notes", "play_records", "efl_categories", "efl_videos", "meta"]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def rows(path, table, where=""):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=10)
    try:
        return db.execute(f"SELECT * FROM {table} {where} ORDER BY 1, 2").fetchall()
    finally:
        db.close()


def scalar(path, sql):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=10)
    try:
        return db.execute(sql).fetchone()[0]
    finally:
        db.close()


def integrity(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=10)
    try:
        return db.execute("PRAGMA integrity_check").fetchall()
    finally:
        db.close()


def admin(env, *args):
    return subprocess.run([ADMIN, "--config", env.conf, *args], capture_output=True, text=True, timeout=60)


def stop_server(env):
    env.server.terminate()
    env.server.wait(10)


def start_server(env, prefix=()):
    err = open(os.path.join(env.dir, "server.stderr"), "a")
    env.server = subprocess.Popen([*prefix, SERVER, "--config", env.conf], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=err)
    err.close()
    env._wait_for(env.port)


def run_server_to_end(env, timeout=20):
    """A server start that must fail: its exit status and what it printed."""
    r = subprocess.run([SERVER, "--config", env.conf], capture_output=True, text=True, timeout=timeout)
    return r.returncode, r.stderr


def ready_answer(env, until=None, seconds=6):
    """GET /health/ready; with `until`, asked again (the answer is kept a second) until its
    status is that one or the time is over."""
    deadline = time.monotonic() + seconds
    while True:
        status, _, body = env.request("/health/ready")
        if until is None or status == until or time.monotonic() > deadline:
            return status, body
        time.sleep(0.2)


def record_target(env, cname="A1P5"):
    return (f"{env.api_path()}?action=saveRecord&account=pupil&deviceid={env.device}&cname={cname}"
            f"&safekey={md5(env.key + 'pupil' + cname + env.device)}")


class Health(unittest.TestCase):
    def test_live_and_ready_answer_while_the_database_is_sound(self):
        with FrontEnv(BUILD, front=False) as env:
            for path, body in [("/health", b"ok\n"), ("/health/live", b"ok\n"), ("/health/ready", b"ready\n")]:
                with self.subTest(path=path):
                    status, headers, got = env.request(path)
                    self.assertEqual((status, got), (200, body))
                    self.assertEqual(headers.get("cache-control"), "no-store")
            # The write check leaves its time in meta, and nothing else.
            self.assertIsNotNone(scalar(os.path.join(env.dir, "vorn.db"),
                                        "SELECT value FROM meta WHERE key = 'ready_check'"))

    def test_the_front_server_passes_both_answers_on(self):
        with FrontEnv(BUILD, front=True) as env:
            for path, body in [("/health", b"ok\n"), ("/health/live", b"ok\n"), ("/health/ready", b"ready\n")]:
                with self.subTest(path=path):
                    self.assertEqual(env.request(path)[::2], (200, body))
            os.rename(os.path.join(env.dir, "vorn.db"), os.path.join(env.dir, "aside.db"))
            self.assertEqual(ready_answer(env, until=503), (503, b"not ready: database file missing\n"))
            self.assertEqual(env.request("/health/live")[::2], (200, b"ok\n"))
            self.assertEqual(env.request("/health/other")[0], 404)

    def test_ready_fails_when_the_database_file_is_removed_or_replaced_and_live_does_not(self):
        with FrontEnv(BUILD, front=False) as env:
            db = os.path.join(env.dir, "vorn.db")
            aside = os.path.join(env.dir, "aside.db")
            self.assertEqual(ready_answer(env), (200, b"ready\n"))
            os.rename(db, aside)
            self.assertEqual(ready_answer(env, until=503), (503, b"not ready: database file missing\n"))
            self.assertEqual(env.request("/health/live")[0], 200)
            os.rename(aside, db)  # the same file back
            self.assertEqual(ready_answer(env, until=200), (200, b"ready\n"))
            # A copy moved over the file: the server still writes to the one it opened.
            shutil.copyfile(db, aside)
            os.rename(aside, db)
            self.assertEqual(ready_answer(env, until=503), (503, b"not ready: database file replaced\n"))
            self.assertEqual(env.request("/health")[0], 200)

    def test_ready_fails_when_the_database_or_its_folder_is_made_read_only(self):
        # Modes bind only a user other than root, so the server runs as nobody when the test
        # runs as root; its open handles would still write, but the next start, and SQLite's
        # journal files, would not.
        with FrontEnv(BUILD, front=False) as env:
            prefix = ()
            if os.geteuid() == 0:
                stop_server(env)
                for root, dirs, files in os.walk(env.dir):
                    for n in dirs + files:
                        os.chown(os.path.join(root, n), 65534, 65534)
                os.chown(env.dir, 65534, 65534)
                prefix = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
                start_server(env, prefix)
            db = os.path.join(env.dir, "vorn.db")
            self.assertEqual(ready_answer(env, until=200), (200, b"ready\n"))
            os.chmod(db, 0o400)
            self.assertEqual(ready_answer(env, until=503), (503, b"not ready: database file not writable\n"))
            os.chmod(db, 0o600)
            self.assertEqual(ready_answer(env, until=200), (200, b"ready\n"))
            os.chmod(env.dir, 0o511)
            try:
                self.assertEqual(ready_answer(env, until=503), (503, b"not ready: database folder not writable\n"))
            finally:
                os.chmod(env.dir, 0o711)
            self.assertEqual(ready_answer(env, until=200), (200, b"ready\n"))


class Writer:
    """Threads sending saveRecord on kept-alive connections; each acknowledged record is
    noted with the monotonic time its reply had been read completely."""

    def __init__(self, env, threads=4):
        self.env = env
        self.acks = []
        self.sent = 0
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.threads = [threading.Thread(target=self.run) for _ in range(threads)]

    def run(self):
        conn = http.client.HTTPSConnection("127.0.0.1", self.env.port, timeout=10, context=self.env.tls_context())
        try:
            while not self.stop.is_set():
                with self.lock:
                    self.sent += 1
                conn.request("GET", record_target(self.env))
                body = conn.getresponse().read()
                if body == b"1|ok":
                    t = time.monotonic()
                    with self.lock:
                        self.acks.append(t)
        finally:
            conn.close()

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for t in self.threads:
            t.join(20)

    def acked_before(self, t):
        with self.lock:
            return sum(1 for a in self.acks if a < t)


class BackupAndRestore(unittest.TestCase):
    def test_backup_under_write_load_holds_every_acknowledged_record_and_restores(self):
        with FrontEnv(BUILD, front=False, extra_settings=NO_LIMITS) as env:
            db = os.path.join(env.dir, "vorn.db")
            backup = os.path.join(env.dir, "backup.db")
            # Rows enough for a copy of many steps (several MiB), written beside the server.
            live = sqlite3.connect(db, timeout=10)
            with live:
                live.executemany("INSERT INTO play_records (account_id, deviceid, cname, edition, played_at) "
                                 "VALUES (1, ?, 'A1P1', 'cn', ?)", [("x" * 64, i) for i in range(40000)])
            live.close()
            with Writer(env) as w:
                while w.acked_before(time.monotonic()) < 200:
                    time.sleep(0.01)
                started = time.monotonic()
                r = admin(env, "backup", backup)
                finished = time.monotonic()
                acked_before = w.acked_before(started)
                time.sleep(0.3)  # the load goes on after the copy
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("written to " + backup + " (schema version 4", r.stdout)
            print(f"backup in {finished - started:.2f} s; {acked_before} acknowledged before it, "
                  f"{w.acked_before(finished) - acked_before} during it", file=sys.stderr)
            self.assertGreater(w.acked_before(finished) - acked_before, 0,
                               "no record was acknowledged while the backup ran; the load did not overlap")
            self.assertEqual(integrity(backup), [("ok",)])
            self.assertEqual(scalar(backup, "PRAGMA user_version"), 4)
            self.assertEqual(scalar(backup, "PRAGMA journal_mode"), "delete")
            self.assertFalse(os.path.exists(backup + "-wal"))
            self.assertEqual([n for n in os.listdir(env.dir) if ".tmp." in n], [])
            in_backup = scalar(backup, "SELECT count(*) FROM play_records")
            self.assertGreaterEqual(in_backup, 40000 + acked_before)
            self.assertIn(f"{in_backup} play records", r.stdout)
            # One snapshot: the backup's records are the first ones the live database committed.
            last = scalar(backup, "SELECT max(id) FROM play_records")
            self.assertEqual(rows(backup, "play_records"), rows(db, "play_records", f"WHERE id <= {last}"))
            self.assertEqual(last, in_backup)
            live_total = scalar(db, "SELECT count(*) FROM play_records")
            self.assertGreater(live_total, in_backup)

            # Refused while the server runs: the database stays as it is.
            r = admin(env, "restore", backup)
            self.assertEqual(r.returncode, 1)
            self.assertIn("the server is running", r.stderr)
            self.assertEqual(scalar(db, "SELECT count(*) FROM play_records"), live_total)

            stop_server(env)
            r = admin(env, "restore", backup)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(f"{in_backup} play records); the previous database is kept as {db}.before-restore",
                          r.stdout)
            self.assertEqual(scalar(db, "SELECT count(*) FROM play_records"), in_backup)
            self.assertEqual(scalar(db + ".before-restore", "SELECT count(*) FROM play_records"), live_total)
            self.assertEqual(oct(os.stat(db).st_mode & 0o777), "0o600")
            start_server(env)
            self.assertEqual(ready_answer(env, until=200), (200, b"ready\n"))
            self.assertEqual(env.request(env.is_login_target())[2], b"1|ok")
            self.assertEqual(env.request(record_target(env))[2], b"1|ok")
            stop_server(env)
            self.assertEqual(scalar(db, "SELECT count(*) FROM play_records"), in_backup + 1)

    def test_backup_refuses_to_replace_a_file_unless_forced(self):
        with FrontEnv(BUILD, front=False) as env:
            target = os.path.join(env.dir, "kept.db")
            with open(target, "w") as f:
                f.write("an older file\n")
            r = admin(env, "backup", target)
            self.assertEqual(r.returncode, 2)
            self.assertIn("exists already (give --force to replace it)", r.stderr)
            with open(target) as f:
                self.assertEqual(f.read(), "an older file\n")
            r = admin(env, "backup", target, "--force")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(scalar(target, "SELECT account FROM accounts"), "pupil")
            for args, message in [(["backup"], "backup takes one FILE"),
                                  (["backup", "a.db", "b.db"], "backup takes one FILE"),
                                  (["restore"], "restore takes one FILE"),
                                  (["restore", "a.db", "--force"], "unknown option --force")]:
                with self.subTest(args=args):
                    r = admin(env, *args)
                    self.assertEqual(r.returncode, 2)
                    self.assertIn(message, r.stderr)

    def test_restore_refuses_a_file_that_is_not_a_sound_backup_and_keeps_the_database(self):
        with FrontEnv(BUILD, front=False) as env:
            stop_server(env)
            db = os.path.join(env.dir, "vorn.db")
            good = os.path.join(env.dir, "good.db")
            self.assertEqual(admin(env, "backup", good).returncode, 0)
            before = sha256(db)
            cases = {}
            cases["junk.db"] = (os.urandom(8192), "not a database")
            with open(good, "rb") as f:
                whole = f.read()
            cases["cut.db"] = (whole[: len(whole) // 2], "")
            newer = os.path.join(env.dir, "newer.db")
            shutil.copyfile(good, newer)
            c = sqlite3.connect(newer)
            c.execute("PRAGMA user_version = 99")
            c.close()
            with open(newer, "rb") as f:
                cases["newer.db"] = (f.read(), "newer than this program's (4)")
            empty = sqlite3.connect(os.path.join(env.dir, "empty.db"))
            empty.execute("CREATE TABLE t (x)")
            empty.close()
            with open(os.path.join(env.dir, "empty.db"), "rb") as f:
                cases["empty.db"] = (f.read(), "schema version 0")
            for name, (data, message) in cases.items():
                with self.subTest(file=name):
                    path = os.path.join(env.dir, name)
                    with open(path, "wb") as f:
                        f.write(data)
                    r = admin(env, "restore", path)
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertIn(message, r.stderr)
                    self.assertEqual(sha256(db), before)
                    self.assertFalse(os.path.exists(db + ".before-restore"))
                    self.assertEqual([n for n in os.listdir(env.dir) if ".tmp." in n], [])
            r = admin(env, "restore", os.path.join(env.dir, "missing.db"))
            self.assertEqual(r.returncode, 1)
            self.assertIn("cannot read", r.stderr)
            self.assertEqual(sha256(db), before)


class Schema(unittest.TestCase):
    def make_v1(self, path, device):
        db = sqlite3.connect(path)
        db.executescript(SCHEMA_V1)
        with db:
            db.execute("INSERT INTO accounts VALUES (1, 'pupil', '王小明', 'Tom', 'S1', 'n', 0, 'h1', 'h2', ?, "
                       "1767225600, 1767225000, 0)", (device,))
            db.execute("INSERT INTO accounts VALUES (2, 'other', '', '', 'S2', 's', 1, 'h3', 'h4', NULL, NULL, "
                       "1767225001, 1)")
            db.executemany("INSERT INTO courses VALUES (?, ?, ?)",
                           [(1, "A", "2099-12-31"), (1, "PA", "2099-06-30"), (2, "B", "2020-01-31")])
            db.executemany("INSERT INTO calendar_notes VALUES (?, ?, 2026, 3, ?, ?, ?, ?, 0)",
                           [(1, None, 5, "Unit 1", "Read", "A1P3"), (2, "S1", 6, "歌", "唱", "")])
            db.executemany("INSERT INTO play_records VALUES (?, ?, ?, ?, ?, ?)",
                           [(i, 1 + i % 2, "dev", "A1P5", "cn", 1767225600 + i) for i in range(1, 51)])
            db.execute("INSERT INTO efl_categories VALUES (1, '问候', '問候')")
            db.executemany("INSERT INTO efl_videos VALUES (1, ?, ?)", [(1, "Hello"), (2, "Bye")])
            db.execute("INSERT INTO meta VALUES ('demo_month', '2026-03')")
        db.close()
        return {t: rows(path, t) for t in V1_TABLES}

    def replace_database(self, env, maker):
        stop_server(env)
        db = os.path.join(env.dir, "vorn.db")
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(db + suffix):
                os.remove(db + suffix)
        return db, maker(db)

    def test_a_version_1_database_is_upgraded_at_start_keeping_every_row(self):
        with FrontEnv(BUILD, front=False) as env:
            db, before = self.replace_database(env, lambda p: self.make_v1(p, env.device))
            self.assertEqual(sum(len(v) for v in before.values()), 61)
            # The admin tool leaves an older database to the server (or init).
            r = admin(env, "account-list")
            self.assertEqual(r.returncode, 1)
            self.assertIn("has schema version 1, expected 4", r.stderr)
            start_server(env)
            self.assertEqual(env.request(env.is_login_target())[2], b"1|ok")
            self.assertEqual(ready_answer(env), (200, b"ready\n"))
            stop_server(env)
            self.assertEqual(scalar(db, "PRAGMA user_version"), 4)
            after = {t: rows(db, t) for t in V1_TABLES}
            # Keys the server adds at its start and readiness check, beside the rows kept.
            added = {r[0]: r[1] for r in after["meta"] if r[0] in ("ready_check", "device_key")}
            self.assertEqual(sorted(added), ["device_key", "ready_check"])
            after["meta"] = [r for r in after["meta"] if r[0] not in added]
            # Version 3 gave every account the flag `disabled`, off.
            self.assertEqual({r[-1] for r in after["accounts"]}, {0})
            after["accounts"] = [r[:-1] for r in after["accounts"]]
            # Version 4 gave every note its Traditional texts, empty.
            self.assertEqual({r[-2:] for r in after["calendar_notes"]}, {("", "")})
            after["calendar_notes"] = [r[:-2] for r in after["calendar_notes"]]
            self.assertEqual(after, before)
            self.assertEqual(rows(db, "sign_in_devices"), [])
            self.assertEqual(integrity(db), [("ok",)])
            with open(os.path.join(env.dir, "server.log")) as f:
                self.assertIn("schema brought from version 1 to 4", f.read())

    def test_init_upgrades_a_version_1_database_too(self):
        with FrontEnv(BUILD, front=False) as env:
            db, before = self.replace_database(env, lambda p: self.make_v1(p, env.device))
            r = admin(env, "init")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("at schema version 4", r.stdout)
            after = {t: rows(db, t) for t in V1_TABLES}
            # Version 3 gave every account the flag `disabled`, off.
            self.assertEqual({r[-1] for r in after["accounts"]}, {0})
            after["accounts"] = [r[:-1] for r in after["accounts"]]
            # Version 4 gave every note its Traditional texts, empty.
            self.assertEqual({r[-2:] for r in after["calendar_notes"]}, {("", "")})
            after["calendar_notes"] = [r[:-2] for r in after["calendar_notes"]]
            self.assertEqual(after, before)

    def test_a_database_newer_than_the_program_is_refused_untouched(self):
        with FrontEnv(BUILD, front=False) as env:
            def newer(path):
                c = sqlite3.connect(path)
                c.executescript(SCHEMA_V1 + "CREATE TABLE later (x); PRAGMA user_version = 99;")
                c.close()
            db, _ = self.replace_database(env, newer)
            before = sha256(db)
            status, err = run_server_to_end(env)
            self.assertEqual(status, 1)
            self.assertIn("has schema version 99, newer than this program's (4)", err)
            r = admin(env, "init")
            self.assertEqual(r.returncode, 1)
            self.assertIn("has schema version 99, newer than this program's (4)", r.stderr)
            self.assertEqual(sha256(db), before)
            self.assertEqual(sorted(n for n in os.listdir(env.dir) if n.startswith("vorn.db")),
                             ["vorn.db", "vorn.db.lock"])

    def test_a_second_server_on_the_same_database_is_refused(self):
        with FrontEnv(BUILD, front=False) as env:
            r = subprocess.run([SERVER, "--config", env.conf, "--port", "0"], capture_output=True, text=True,
                               timeout=20)
            self.assertEqual(r.returncode, 1)
            self.assertIn("vorn.db.lock is held by another vorn_server or a vorn_admin restore", r.stderr)
            self.assertEqual(env.request(env.is_login_target())[2], b"1|ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
