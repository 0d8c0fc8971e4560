#!/usr/bin/env python3
"""Two school server processes on one PostgreSQL behind the front, started by
scripts/server_start.sh with `processes = 2`: the sign-in caps hold across both, and when
one of them is killed (SIGKILL) under a load of play records, the front passes the load to
the other and every record that got its "1" reply is in the database. Needs the tests'
PostgreSQL (VORN_TEST_POSTGRES, postgres_cluster.sh). Usage: processes_test.py BUILD_DIR"""
import http.client
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front_env import REPO, free_port, md5  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1))
CODES = [f"{u}{n}P{p}" for u in "ABCDEF" for n in range(1, 6) for p in range(1, 21)]


def run(*cmd, env=None, timeout=120, check=True):
    r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=timeout)
    if check and r.returncode != 0:
        raise AssertionError(f"{' '.join(cmd[:3])} failed ({r.returncode}): {r.stdout[-800:]} {r.stderr[-800:]}")
    return r


def psql_bin():
    r = subprocess.run(["pg_config", "--bindir"], capture_output=True, text=True)
    d = r.stdout.strip()
    return os.path.join(d, "psql") if r.returncode == 0 and os.path.exists(os.path.join(d, "psql")) else "psql"


def cluster_uri():
    with open(os.path.join(os.environ["VORN_TEST_POSTGRES"], "uri")) as f:
        return f.read().strip()


def sql(uri, statement):
    return run(psql_bin(), "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1", "-d", uri, "-c", statement).stdout.strip()


class Processes(unittest.TestCase):
    def setUp(self):
        self.name = f"vorn_procs_{os.getpid()}"
        self.cluster = cluster_uri()
        sql(self.cluster, f"DROP DATABASE IF EXISTS {self.name}")
        sql(self.cluster, f"CREATE DATABASE {self.name}")
        self.uri = self.cluster.replace("/postgres?", f"/{self.name}?")
        self.dir = tempfile.mkdtemp(prefix="vorn-procs-")
        d = self.dir
        os.chmod(d, 0o711)  # the front's workers (nobody, when run as root) reach content/ only
        os.makedirs(os.path.join(d, "ca"))
        self.ca = os.path.join(d, "ca", "ca.pem")
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", os.path.join(d, "ca", "server.key"), "-out", self.ca, "-days", "1",
            "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1")
        self.key = os.urandom(16).hex()
        with open(os.path.join(d, "shared_key"), "w") as f:
            f.write(self.key + "\n")
        os.makedirs(os.path.join(d, "content"))
        os.chmod(os.path.join(d, "content"), 0o755)
        self.port = free_port()
        self.backend = free_port()
        with open(os.path.join(d, "server.conf"), "w") as f:
            f.write(f"port = {self.port}\ncert_file = ca/ca.pem\nkey_file = ca/server.key\n"
                    f"shared_key_file = shared_key\ndatabase = {self.uri}\nprocesses = 2\ncontent_dir = content\n"
                    "log_file = server.log\nargon2_time_cost = 1\nargon2_memory_kib = 64\n"
                    "login_max_failures = 3\nrecord_burst = 1000000\nrecord_per_minute = 1000000\n")
        self.env = dict(os.environ, VORN_LOCAL_DIR=d, VORN_BACKEND_PORT=str(self.backend))
        admin = os.path.join(BUILD, "server", "vorn_admin")
        conf = os.path.join(d, "server.conf")
        run(admin, "--config", conf, "init", env=self.env)
        run(admin, "--config", conf, "account-add", "pupil", "--password", "pupil-pw1", "--course", "A=2099-12-31",
            env=self.env)
        r = run("bash", os.path.join(REPO, "scripts", "server_start.sh"), "--build-dir", BUILD, env=self.env)
        self.pids = [int(open(os.path.join(d, f)).read()) for f in ("server.pid", "server-2.pid")]
        self.assertEqual(int(r.stdout.strip()), self.pids[0])
        self.device = md5(self.key + "pupil-device")

    def tearDown(self):
        run("bash", os.path.join(REPO, "scripts", "server_start.sh"), "--stop", env=self.env, check=False)
        shutil.rmtree(self.dir, ignore_errors=True)
        sql(self.cluster, f"DROP DATABASE IF EXISTS {self.name} WITH (FORCE)")

    # A fresh connection each time, from its own loopback address (the front limits API
    # requests per client address), so the front hands them to either process.
    def get(self, target, source="127.0.0.1"):
        ctx = ssl.create_default_context(cafile=self.ca)
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=10, context=ctx,
                                           source_address=(source, 0))
        try:
            conn.request("GET", target)
            return conn.getresponse().read().decode()
        finally:
            conn.close()

    def sign_in(self, password, source):
        digest = md5(password)
        return self.get(f"/vorn/api_video_android_141.php?action=userLogin&ver=141&os=android&osver=t&account=pupil"
                        f"&password={digest}&deviceid={self.device}&safekey={md5(self.key + 'pupil' + digest)}",
                        source)

    def log_text(self, name):
        try:
            with open(os.path.join(self.dir, name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def test_caps_hold_across_processes_and_a_killed_one_loses_no_acknowledged_record(self):
        # Both processes answer behind the front.
        for pid in self.pids:
            self.assertTrue(os.path.exists(f"/proc/{pid}"), pid)
        # Three wrong passwords from one address, spread over both processes ...
        for i in range(3):
            self.assertTrue(self.sign_in(f"wrong{i}", "127.0.0.50").startswith("3|"), i)
        # ... lock the account at that address on every process, right password or not.
        for _ in range(4):
            self.assertTrue(self.sign_in("pupil-pw1", "127.0.0.50").startswith("5|"))
        # Both logs took sign-ins: the counts met across processes, not within one.
        deadline = time.time() + 5
        while time.time() < deadline and not all("userLogin" in self.log_text(n) for n in ("server.log", "server-2.log")):
            time.sleep(0.2)
        for n in ("server.log", "server-2.log"):
            self.assertIn("userLogin", self.log_text(n), n)
        self.assertTrue(self.sign_in("pupil-pw1", "127.0.0.51").startswith("1|"))

        # Play records from eight addresses on kept-alive connections; instance 2 dies mid-way.
        acked = [0]
        after_kill = [0]
        killed = threading.Event()
        stop = threading.Event()
        lock = threading.Lock()

        def worker(n):
            ctx = ssl.create_default_context(cafile=self.ca)
            conn = None
            i = 0
            while not stop.is_set():
                cname = CODES[(n * 37 + i) % len(CODES)]
                i += 1
                try:
                    if conn is None:
                        conn = http.client.HTTPSConnection("127.0.0.1", self.port, timeout=10, context=ctx,
                                                           source_address=(f"127.0.1.{n + 1}", 0))
                    conn.request("GET", f"/vorn/api_video_android_141.php?action=saveRecord&account=pupil"
                                        f"&deviceid={self.device}&cname={cname}"
                                        f"&safekey={md5(self.key + 'pupil' + cname + self.device)}")
                    body = conn.getresponse().read()
                    if body.startswith(b"1|"):
                        with lock:
                            acked[0] += 1
                            after_kill[0] += killed.is_set()
                    elif body.startswith(b"5|"):
                        time.sleep(0.05)  # the front's limit per address: slow down
                except (OSError, http.client.HTTPException):
                    if conn is not None:
                        conn.close()
                    conn = None
                    time.sleep(0.01)

        threads = [threading.Thread(target=worker, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        time.sleep(1.5)
        os.kill(self.pids[1], signal.SIGKILL)
        killed.set()
        time.sleep(2.0)
        stop.set()
        for t in threads:
            t.join(15)
        stored = int(sql(self.uri, "SELECT count(*) FROM play_records"))
        print(f"{acked[0]} records acknowledged ({after_kill[0]} after the kill), {stored} stored")
        self.assertGreater(acked[0] - after_kill[0], 50, "the load did not run before the kill")
        self.assertGreater(after_kill[0], 50, "the surviving process did not take the load")
        self.assertGreaterEqual(stored, acked[0], "acknowledged records were lost")
        # The survivor still serves, through the front.
        self.assertTrue(self.sign_in("pupil-pw1", "127.0.0.52").startswith("1|"))

    def test_admin_moves_a_school_from_sqlite_and_points_to_pg_dump(self):
        run("bash", os.path.join(REPO, "scripts", "server_start.sh"), "--stop", env=self.env)
        admin = os.path.join(BUILD, "server", "vorn_admin")
        conf = os.path.join(self.dir, "server.conf")
        lite = ["--config", conf, "--database", os.path.join(self.dir, "school.db")]
        run(admin, *lite, "init")
        run(admin, *lite, "account-add", "anna", "--password", "anna-pw1", "--course", "B=2099-12-31")
        run(admin, *lite, "note-add", "--date", "2026-03-05", "--subject", "Unit B1", "--content", "看")
        target = self.uri.replace(f"/{self.name}?", f"/{self.name}_moved?")
        sql(self.cluster, f"CREATE DATABASE {self.name}_moved")
        try:
            r = run(admin, *lite, "migrate", "--to", target)
            self.assertIn("accounts 1;", r.stdout)
            self.assertIn("calendar_notes 1;", r.stdout)
            self.assertIn("every count checked", r.stdout)
            listing = run(admin, "--config", conf, "--database", target, "account-list").stdout
            self.assertIn("anna", listing)
            self.assertIn("B=2099-12-31", listing)
            # Into a target that now holds rows: refused, as a usage error.
            again = run(admin, *lite, "migrate", "--to", target, check=False)
            self.assertEqual(again.returncode, 2, again.stderr)
            self.assertIn("is not empty", again.stderr)
            # The file copies are SQLite's: on PostgreSQL they name pg_dump.
            for cmd in ("backup", "restore"):
                r = run(admin, "--config", conf, "--database", target, cmd, os.path.join(self.dir, "x.db"),
                        check=False)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn("pg_dump", r.stderr)
            # A password in the URI is never printed.
            secret = target.replace("user=vorn_test", "user=vorn_test&password=Sekr1t")
            r = run(admin, "--config", conf, "--database", secret, "init")
            self.assertNotIn("Sekr1t", r.stdout + r.stderr)
            self.assertIn("password=***", r.stdout)
        finally:
            sql(self.cluster, f"DROP DATABASE IF EXISTS {self.name}_moved WITH (FORCE)")

    def test_more_than_one_process_is_refused_on_sqlite(self):
        run("bash", os.path.join(REPO, "scripts", "server_start.sh"), "--stop", env=self.env)
        conf = os.path.join(self.dir, "server.conf")
        r = run(os.path.join(BUILD, "server", "vorn_server"), "--config", conf, "--database", "vorn.db",
                env=self.env, check=False)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("processes = 2 needs a PostgreSQL database", r.stderr)


if __name__ == "__main__":
    unittest.main()
