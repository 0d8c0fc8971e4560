#!/usr/bin/env python3
"""The school server killed with SIGKILL under a mixed load (play records, sign-in checks,
calendars, sign-ins), again and again: after each kill the database passes SQLite's
integrity check and holds every play record the server had acknowledged.

    crash_safety_test.py BUILD_DIR [--rounds N] [--seed S]
"""
import argparse
import http.client
import os
import random
import signal
import sqlite3
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front_env import FrontEnv, md5  # noqa: E402

CODES = [f"{u}{n}P{p}" for u in "ABCDEF" for n in range(1, 6) for p in range(1, 21)]


class Load:
    """Client threads on kept-alive connections until the server goes away."""

    def __init__(self, env, rng):
        self.env = env
        self.rng = rng
        self.acked = 0  # play records answered with status "1"
        self.replies = 0
        self.lock = threading.Lock()
        self.stop = threading.Event()

    def record_target(self, cname):
        e = self.env
        return (f"{e.api_path()}?action=saveRecord&account=pupil&deviceid={e.device}&cname={cname}"
                f"&safekey={md5(e.key + 'pupil' + cname + e.device)}")

    def calendar_target(self):
        e = self.env
        return (f"{e.api_path()}?action=getCalendar&os=android&deviceid={e.device}&account=pupil&year=2026"
                f"&month=3&safekey={md5(e.key + 'pupil' + '2026' + '3')}")

    def worker(self, kind, seed):
        rng = random.Random(seed)
        conn = None
        while not self.stop.is_set():
            try:
                if conn is None:
                    conn = http.client.HTTPSConnection("127.0.0.1", self.env.port, timeout=5,
                                                       context=self.env.tls_context())
                if kind == "record":
                    target = self.record_target(rng.choice(CODES))
                elif kind == "check":
                    target = self.env.is_login_target()
                elif kind == "calendar":
                    target = self.calendar_target()
                else:
                    target = self.env.sign_in_target()
                conn.request("GET", target)
                body = conn.getresponse().read()
                with self.lock:
                    self.replies += 1
                    if kind == "record" and body.startswith(b"1|"):
                        self.acked += 1
            except (OSError, http.client.HTTPException):
                # The server was killed (or is starting again): this request was not acknowledged.
                if conn is not None:
                    conn.close()
                conn = None
                time.sleep(0.01)

    def run(self, seconds):
        kinds = ["record"] * 6 + ["check", "calendar", "sign-in"]
        threads = [threading.Thread(target=self.worker, args=(k, self.rng.random())) for k in kinds]
        for t in threads:
            t.start()
        time.sleep(seconds)
        return threads


def db_state(path):
    db = sqlite3.connect(path, timeout=10)
    try:
        check = db.execute("PRAGMA integrity_check").fetchall()
        records = db.execute("SELECT COUNT(*) FROM play_records").fetchone()[0]
        return check, records
    finally:
        db.close()


def start_server(env):
    err = open(os.path.join(env.dir, "server.stderr"), "a")
    env.server = subprocess.Popen([os.path.join(env.build_dir, "server", "vorn_server"), "--config", env.conf],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    env._wait_for(env.port)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--rounds", type=int, default=int(os.environ.get("VORN_CRASH_ROUNDS", "6")))
    ap.add_argument("--seed", type=int, default=20260101)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    extra = {"record_burst": 1000000, "record_per_minute": 1000000, "login_max_failures": 1000000}
    failures = []
    with FrontEnv(a.build_dir, front=False, extra_settings=extra) as env:
        db_path = os.path.join(env.dir, "vorn.db")
        acked_total = 0
        replies_total = 0
        for round_ in range(1, a.rounds + 1):
            load = Load(env, rng)
            threads = load.run(rng.uniform(0.5, 2.5))
            env.server.send_signal(signal.SIGKILL)
            env.server.wait()
            load.stop.set()
            for t in threads:
                t.join()
            acked_total += load.acked
            replies_total += load.replies
            check, records = db_state(db_path)
            print(f"round {round_}: {load.replies} replies, {load.acked} records acknowledged "
                  f"(total {acked_total}), {records} stored, integrity {check[0][0]}")
            if check != [("ok",)]:
                failures.append(f"round {round_}: integrity check says {check[:3]}")
            if records < acked_total:
                failures.append(f"round {round_}: {acked_total - records} acknowledged records lost")
            if load.acked == 0:
                failures.append(f"round {round_}: no record was acknowledged; the load did not run")
            start_server(env)
        print(f"{a.rounds} kills, {replies_total} replies, {acked_total} acknowledged records, none lost"
              if not failures else "FAILED")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
