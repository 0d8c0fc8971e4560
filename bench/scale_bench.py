#!/usr/bin/env python3
"""The school server at scale, behind its front (nginx, HTTPS, keep-alive), with wrk at 64
connections:

- throughput: isLogin, getCalendar, saveRecord and userLogin per second with 1, 2 and 4
  server processes on PostgreSQL against 1 process on SQLite, and nginx serving a 4 KiB
  static file as the ceiling of the front itself;
- data scale: p50 and p99 of each action on a school of 100,000 pupils, 10 million play
  records and 1,000 notes a month, against the same actions on an empty school (the
  pupils of the load and the month's notes only), on both stores.

The requests rotate over 1,000 signed-in pupils (each with its own device), as a school's
load does, so that no one row takes every write. PostgreSQL is a private cluster
(server/tests/postgres_cluster.sh) with fsync and synchronous_commit on: every
acknowledged record is on disk, as on a school's server. The data is generated inside the
databases: generate_series in PostgreSQL, one transaction of one INSERT ... SELECT over a
recursive series in SQLite.

    scale_bench.py --build DIR [--seconds S] [--runs N] [--connections C] [--pupils N]
                   [--records N] [--notes N] [--json FILE]

Output: the table's rows as JSON (--json) and a summary on standard output.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import ssl

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "common"))
from local_ca import make_local_ca  # noqa: E402

LOAD_PUPILS = 1000
PASSWORD = "benchpw1"
YEAR, MONTH = 2026, 12
ACTIONS = ("isLogin", "getCalendar", "saveRecord", "userLogin")
SCHOOLS = 20


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def free_ports(n):
    """The first of N consecutive free ports below the kernel's ephemeral range (where the
    load's own client sockets would take them)."""
    import random
    for _ in range(1000):
        base = random.randrange(20000, 30000 - n)
        try:
            socks = []
            for i in range(n):
                s = socket.socket()
                socks.append(s)
                s.bind(("127.0.0.1", base + i))
            return base
        except OSError:
            continue
        finally:
            for s in socks:
                s.close()
    raise RuntimeError("no free ports")


def run(*cmd, env=None, timeout=3600, input=None):
    r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=timeout, input=input)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, cmd[:3]))} failed: {(r.stdout + r.stderr).strip()[-600:]}")
    return r.stdout


def psql_bin():
    r = subprocess.run(["pg_config", "--bindir"], capture_output=True, text=True)
    d = r.stdout.strip()
    return os.path.join(d, "psql") if r.returncode == 0 and os.path.exists(os.path.join(d, "psql")) else "psql"


class Bench:
    def __init__(self, a):
        self.a = a
        self.dir = tempfile.mkdtemp(prefix="vorn-scale-")
        os.chmod(self.dir, 0o711)  # the front's workers (nobody, when run as root) reach content/ only
        self.admin = os.path.join(a.build, "server", "vorn_admin")
        self.server = os.path.join(a.build, "server", "vorn_server")
        self.pg_state = os.path.join(self.dir, "pg")
        self.procs = []
        self.front_dir = os.path.join(self.dir, "front")
        self.port = free_port()
        self.backend = free_ports(4)

    # ---- set-up ----
    def setup(self):
        d = self.dir
        self.ca = make_local_ca(os.path.join(d, "ca"))
        self.key = os.urandom(16).hex()
        with open(os.path.join(d, "shared_key"), "w") as f:
            f.write(self.key + "\n")
        content = os.path.join(d, "content")
        os.makedirs(content)
        with open(os.path.join(content, "static4k.bin"), "wb") as f:
            f.write(os.urandom(4096))
        os.chmod(content, 0o755)
        os.chmod(os.path.join(content, "static4k.bin"), 0o644)
        # A durable cluster (fsync on), with room for the big school in its buffers.
        env = dict(os.environ, VORN_PG_DURABLE="1",
                   VORN_PG_OPTIONS="-c shared_buffers=1GB -c max_wal_size=4GB -c checkpoint_timeout=15min")
        run("bash", os.path.join(REPO, "server", "tests", "postgres_cluster.sh"), "start", self.pg_state, env=env)
        with open(os.path.join(self.pg_state, "uri")) as f:
            self.cluster = f.read().strip()

    def pg_uri(self, name):
        return self.cluster.replace("/postgres?", f"/{name}?")

    def sql(self, uri, text):
        return run(psql_bin(), "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1", "-d", uri, input=text).strip()

    def conf(self, name, database, processes=1):
        path = os.path.join(self.dir, f"{name}.conf")
        with open(path, "w") as f:
            f.write(f"port = {self.backend}\nlisten_address = 127.0.0.1\ntls = 0\nbehind_proxy = 1\n"
                    f"public_url = https://127.0.0.1:{self.port}\nshared_key_file = shared_key\n"
                    f"database = {database}\nprocesses = {processes}\nlog_file = {name}.log\n"
                    # A pupil's records at the rate the load sends them: every one is stored.
                    "record_burst = 1000000\nrecord_per_minute = 1000000\n")
        return path

    def make_school(self, store, full):
        """A database with the load's pupils (and, when full, the big school around them)."""
        label = f"{store}-{'full' if full else 'empty'}"
        if store == "postgresql":
            self.sql(self.cluster, f"DROP DATABASE IF EXISTS bench_{'full' if full else 'empty'};"
                                   f"CREATE DATABASE bench_{'full' if full else 'empty'}")
            database = self.pg_uri(f"bench_{'full' if full else 'empty'}")
        else:
            database = os.path.join(self.dir, f"{label}.db")
        conf = self.conf(label, database)
        run(self.admin, "--config", conf, "init")
        # One account made by the tool: its hashes serve every generated pupil.
        run(self.admin, "--config", conf, "account-add", "template", "--password", PASSWORD, "--course",
            "A=2099-12-31")
        pupils = self.a.pupils if full else LOAD_PUPILS
        records = self.a.records if full else 0
        months = 24 if full else 1
        t0 = time.time()
        if store == "postgresql":
            self.sql(database, f"""
BEGIN;
INSERT INTO accounts (account, name, school, login_hash, change_hash, current_device, created_at)
  SELECT 'pupil' || g, 'Pupil ' || g, 'School ' || (g % {SCHOOLS}), t.login_hash, t.change_hash, 'dev' || g, 0
  FROM accounts t, generate_series(1, {pupils}) g WHERE t.account = 'template';
INSERT INTO courses (account_id, course, expiry)
  SELECT id, 'A', '2099-12-31' FROM accounts WHERE account <> 'template';
INSERT INTO play_records (account_id, deviceid, cname, edition, played_at)
  SELECT 2 + (g % {pupils}), 'dev' || (1 + g % {pupils}), 'A1P' || (1 + g % 20), 'cn', 1700000000 + g / 10
  FROM generate_series(1, {records}) g;
INSERT INTO calendar_notes (school, year, month, day, subject, content, video)
  SELECT CASE WHEN g % 10 = 0 THEN NULL ELSE 'School ' || (g % {SCHOOLS}) END,
         {YEAR} - (m / 12), 12 - (m % 12), 1 + g % 28, 'Unit ' || g, 'Watch the clips of the unit', 'A1P3'
  FROM generate_series(1, {self.a.notes}) g, generate_series(0, {months - 1}) m;
COMMIT;
ANALYZE;
""")
        else:
            db = sqlite3.connect(database)
            db.execute("BEGIN")
            series = "WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM g WHERE x < ?) "
            db.execute(series + "INSERT INTO accounts (account, name, school, login_hash, change_hash, current_device, "
                       "created_at) SELECT 'pupil' || x, 'Pupil ' || x, 'School ' || (x % ?), t.login_hash, "
                       "t.change_hash, 'dev' || x, 0 FROM accounts t, g WHERE t.account = 'template'",
                       (pupils, SCHOOLS))
            db.execute("INSERT INTO courses (account_id, course, expiry) SELECT id, 'A', '2099-12-31' FROM accounts "
                       "WHERE account <> 'template'")
            if records:
                db.execute(series + "INSERT INTO play_records (account_id, deviceid, cname, edition, played_at) "
                           "SELECT 2 + (x % ?), 'dev' || (1 + x % ?), 'A1P' || (1 + x % 20), 'cn', 1700000000 + x / 10 "
                           "FROM g", (records, pupils, pupils))
            for m in range(months):
                db.execute(series + "INSERT INTO calendar_notes (school, year, month, day, subject, content, video) "
                           "SELECT CASE WHEN x % 10 = 0 THEN NULL ELSE 'School ' || (x % ?) END, ?, ?, 1 + x % 28, "
                           "'Unit ' || x, 'Watch the clips of the unit', 'A1P3' FROM g",
                           (self.a.notes, SCHOOLS, YEAR - m // 12, 12 - m % 12))
            db.execute("COMMIT")
            db.execute("ANALYZE")
            db.close()
        print(f"bench scale: {label}: {pupils} pupils, {records} play records, {self.a.notes} notes x {months} "
              f"months in {time.time() - t0:.0f} s", file=sys.stderr)
        return database

    def url_files(self):
        """The requests of the load, one file of paths per action, pupils 1 to 1,000."""
        files = {}
        api = "/vorn/api_video_android_141.php"
        digest = md5(PASSWORD)
        for action in ACTIONS:
            lines = []
            for g in range(1, LOAD_PUPILS + 1):
                acc, dev = f"pupil{g}", f"dev{g}"
                if action == "isLogin":
                    lines.append(f"{api}?action=isLogin&os=android&account={acc}&deviceid={dev}"
                                 f"&safekey={md5(self.key + acc + dev)}")
                elif action == "getCalendar":
                    lines.append(f"{api}?action=getCalendar&os=android&deviceid={dev}&account={acc}&year={YEAR}"
                                 f"&month={MONTH}&safekey={md5(self.key + acc + str(YEAR) + str(MONTH))}")
                elif action == "saveRecord":
                    cname = f"A1P{1 + g % 20}"
                    lines.append(f"{api}?action=saveRecord&account={acc}&deviceid={dev}&cname={cname}"
                                 f"&safekey={md5(self.key + acc + cname + dev)}")
                else:
                    lines.append(f"{api}?action=userLogin&ver=141&os=android&osver=bench&account={acc}"
                                 f"&password={digest}&deviceid={dev}&safekey={md5(self.key + acc + digest)}")
            path = os.path.join(self.dir, f"{action}.paths")
            with open(path, "w") as f:
                f.write("\n".join(lines) + "\n")
            script = os.path.join(self.dir, f"{action}.lua")
            with open(script, "w") as f:
                f.write(f"""local paths = {{}}
for line in io.lines("{path}") do paths[#paths + 1] = line end
local i = 0
function init(args) i = math.random(#paths) end
function request()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
""")
            files[action] = (path, script)
        self.files = files

    # ---- servers ----
    def start(self, conf, processes):
        for i in range(1, processes + 1):
            err = open(os.path.join(self.dir, f"server-{i}.stderr"), "a")
            self.procs.append(subprocess.Popen([self.server, "--config", conf, "--processes", str(processes),
                                                "--instance", str(i)], stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=err))
        for i in range(processes):
            self.wait_http(self.backend + i)
        backends = []
        for i in range(processes):
            backends += ["--backend", f"127.0.0.1:{self.backend + i}"]
        # The front as the school runs it, but without its limits per client address: the
        # whole load comes from one.
        run("bash", os.path.join(REPO, "scripts", "front.sh"), "start", "--dir", self.front_dir, "--port",
            str(self.port), *backends, "--cert", os.path.join(self.dir, "ca", "server.pem"), "--key",
            os.path.join(self.dir, "ca", "server.key"), "--content", os.path.join(self.dir, "content"),
            "--conn-per-address", "60000", "--api-rate", "1000000", "--api-burst", "1000000")

    def wait_http(self, port):
        for _ in range(600):
            for p in self.procs:
                if p.poll() is not None:
                    text = ""
                    for i in range(1, len(self.procs) + 1):
                        with open(os.path.join(self.dir, f"server-{i}.stderr")) as f:
                            text += f.read()[-400:]
                    raise RuntimeError(f"vorn_server ended ({p.returncode}): {text}")
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=1).read()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError(f"nothing answers on {port}")

    def stop(self):
        subprocess.run(["bash", os.path.join(REPO, "scripts", "front.sh"), "stop", "--dir", self.front_dir],
                       capture_output=True)
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
        for p in self.procs:
            try:
                p.wait(20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.procs = []

    def check(self, action):
        """One request of the action through the front: it must be a success."""
        ctx = ssl.create_default_context(cafile=self.ca)
        with open(self.files[action][0]) as f:
            path = f.readline().strip()
        body = urllib.request.urlopen(f"https://127.0.0.1:{self.port}{path}", context=ctx, timeout=10).read()
        if not body.startswith(b"1|"):
            raise RuntimeError(f"{action} is refused: {body[:80]!r}")

    # CPU seconds (user + system) of the school server's processes, the database server's
    # and the front's, to put a figure on what each request costs where.
    def pids(self):
        def tree(root):
            out, todo = [], [root]
            while todo:
                p = todo.pop()
                out.append(p)
                try:
                    for t in os.listdir(f"/proc/{p}/task"):
                        with open(f"/proc/{p}/task/{t}/children") as f:
                            todo += [int(c) for c in f.read().split()]
                except OSError:
                    pass
            return out
        groups = {"server": [p.pid for p in self.procs]}
        try:
            with open(os.path.join(open(os.path.join(self.pg_state, "base")).read().strip(), "data",
                                   "postmaster.pid")) as f:
                groups["database"] = tree(int(f.readline()))
        except (OSError, ValueError):
            groups["database"] = []
        try:
            with open(os.path.join(self.front_dir, "nginx.pid")) as f:
                groups["front"] = tree(int(f.read()))
        except (OSError, ValueError):
            groups["front"] = []
        return groups

    @staticmethod
    def cpu_seconds(pids):
        total = 0
        for p in pids:
            try:
                with open(f"/proc/{p}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])  # utime, stime
            except (OSError, IndexError, ValueError):
                pass
        return total / os.sysconf("SC_CLK_TCK")

    def wrk(self, target, script=None):
        cmd = ["wrk", "-t4", f"-c{self.a.connections}", f"-d{self.a.seconds}s", "--latency"]
        if script:
            cmd += ["-s", script]
        out = run(*cmd, f"https://127.0.0.1:{self.port}{target}", timeout=self.a.seconds + 120)
        if "Non-2xx" in out:
            raise RuntimeError("wrk: " + re.search(r"Non-2xx.*", out).group(0))
        rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))

        def ms(label):
            m = re.search(rf"^\s+{label}%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
            v = float(m.group(1))
            return v / 1000 if m.group(2) == "us" else v * 1000 if m.group(2) == "s" else v
        return rps, ms("50"), ms("99")

    def measure(self, actions):
        """Per action: requests per second, p50 and p99 (ms), and CPU ms per request of
        the server, the database and the front."""
        out = {}
        for action in actions:
            self.check(action)
            groups = self.pids()
            before = {k: self.cpu_seconds(v) for k, v in groups.items()}
            rps, p50, p99 = self.wrk("/", self.files[action][1])
            after = {k: self.cpu_seconds(v) for k, v in groups.items()}
            n = rps * self.a.seconds
            out[action] = (rps, p50, p99, {k: 1000 * (after[k] - before[k]) / n for k in groups})
        return out


def median(values):
    return statistics.median(values) if values else float("nan")


def spread(values):
    m = median(values)
    return 0.0 if len(values) < 2 or not m else 50.0 * (max(values) - min(values)) / m


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--seconds", type=int, default=5)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--connections", type=int, default=64)
    ap.add_argument("--pupils", type=int, default=100000)
    ap.add_argument("--records", type=int, default=10000000)
    ap.add_argument("--notes", type=int, default=1000)
    ap.add_argument("--json")
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    for tool in ("wrk", "openssl", "nginx"):
        if not shutil.which(tool) and not os.path.exists(f"/usr/sbin/{tool}"):
            sys.exit(f"scale bench: {tool} is not installed")
    b = Bench(a)
    figures = []
    raw = {"throughput": {}, "latency": {}}
    try:
        b.setup()
        b.url_files()
        empty = {"sqlite": b.make_school("sqlite", False), "postgresql": b.make_school("postgresql", False)}
        full = {"sqlite": b.make_school("sqlite", True), "postgresql": b.make_school("postgresql", True)}

        # Throughput on the empty school: SQLite with one process, PostgreSQL with 1, 2, 4.
        configs = [("sqlite", 1), ("postgresql", 1), ("postgresql", 2), ("postgresql", 4)]
        tp = {f"{s}x{n}": {k: [] for k in ACTIONS} for s, n in configs}
        cpu = {f"{s}x{n}": {k: [] for k in ACTIONS} for s, n in configs}
        static = []
        for _ in range(a.runs):
            for store, n in configs:
                b.start(b.conf(f"run-{store}-{n}", empty[store], n), n)
                try:
                    if store == "sqlite" and n == 1:
                        static.append(b.wrk("/content/static4k.bin")[0])
                    for action, (rps, _, _, per) in b.measure(ACTIONS).items():
                        tp[f"{store}x{n}"][action].append(rps)
                        cpu[f"{store}x{n}"][action].append(per)
                finally:
                    b.stop()
        raw["throughput"] = {"static4k": static, **tp}
        raw["cpu_ms_per_request"] = cpu
        for action in ACTIONS:
            base = [sum(x.values()) for x in cpu["sqlitex1"][action]]
            for store, n in configs[1:]:
                vals = [sum(x.values()) for x in cpu[f"{store}x{n}"][action]]
                parts = cpu[f"{store}x{n}"][action][-1]
                figures.append({"figure": f"scale {action}: CPU per request of server + database + front, PostgreSQL "
                                          f"{n} process{'es' if n > 1 else ''} (server {parts['server']:.2f}, database "
                                          f"{parts['database']:.2f}, front {parts['front']:.2f}) against SQLite (ms)",
                                "app": median(vals), "baseline": median(base), "unit": "ms", "better": "lower",
                                "app_spread": spread(vals), "baseline_spread": spread(base), "goal": None,
                                "met": None})
        for action in ACTIONS:
            base = tp["sqlitex1"][action]
            for store, n in configs[1:]:
                vals = tp[f"{store}x{n}"][action]
                goal = None
                if action == "saveRecord" and n == 4:
                    goal = "3x SQLite"
                figures.append({"figure": f"scale {action}: PostgreSQL, {n} process{'es' if n > 1 else ''}, against "
                                          f"SQLite, 1 process (requests per second)",
                                "app": median(vals), "baseline": median(base), "unit": "/s", "better": "higher",
                                "app_spread": spread(vals), "baseline_spread": spread(base),
                                "goal": goal, "met": (median(vals) >= 3 * median(base)) if goal else None})
            figures.append({"figure": f"scale {action}: SQLite, 1 process, against nginx's 4 KiB static file "
                                      f"(requests per second)",
                            "app": median(base), "baseline": median(static), "unit": "/s", "better": "higher",
                            "app_spread": spread(base), "baseline_spread": spread(static), "goal": None, "met": None})

        # Latency on the big school against the empty one, each store at its own best set-up.
        for store, n in (("sqlite", 1), ("postgresql", 4)):
            lat = {}
            for label, database in (("empty", empty[store]), ("full", full[store])):
                vals = {k: ([], []) for k in ACTIONS}
                for _ in range(a.runs):
                    b.start(b.conf(f"lat-{store}-{label}", database, n), n)
                    try:
                        for action, (_, p50, p99, _) in b.measure(ACTIONS).items():
                            vals[action][0].append(p50)
                            vals[action][1].append(p99)
                    finally:
                        b.stop()
                lat[label] = vals
            raw["latency"][store] = lat
            for action in ACTIONS:
                for i, pct in ((0, "p50"), (1, "p99")):
                    big, small = lat["full"][action][i], lat["empty"][action][i]
                    goal = "2x empty" if pct == "p99" else None
                    figures.append({"figure": f"scale {action} {pct}, {store} ({n} process{'es' if n > 1 else ''}): "
                                              f"{a.pupils} pupils, {a.records} records against an empty school (ms)",
                                    "app": median(big), "baseline": median(small), "unit": "ms", "better": "lower",
                                    "app_spread": spread(big), "baseline_spread": spread(small), "goal": goal,
                                    "met": (median(big) <= 2 * median(small)) if goal else None})
    finally:
        b.stop()
        subprocess.run(["bash", os.path.join(REPO, "server", "tests", "postgres_cluster.sh"), "stop", b.pg_state],
                       capture_output=True)
        shutil.rmtree(b.dir, ignore_errors=True)
    print(f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f} at the end")
    for f in figures:
        ratio = f["app"] / f["baseline"] if f["baseline"] else float("nan")
        met = "" if f["met"] is None else (" goal met" if f["met"] else f" GOAL MISSED ({f['goal']})")
        print(f"{f['figure']}: {f['app']:.1f} against {f['baseline']:.1f}, ratio {ratio:.2f}{met}")
    if a.json:
        with open(a.json, "w") as fh:
            json.dump({"figures": figures, "raw": raw}, fh, indent=1)
    return 0 if all(f["met"] is not False for f in figures) else 1


if __name__ == "__main__":
    sys.exit(main())
