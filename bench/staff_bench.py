#!/usr/bin/env python3
"""The staff page at a school's size: 10,000 pupils and 100,000 play records (written in
one SQLite transaction), signed in as staff, through the front (nginx) over keep-alive
HTTPS: the pupils list (first page, a search, a late page), the calendar month and the
play records by day, each against a static file of the same size from /content/ of the
same front, measured with wrk on one connection in the same run, alternating. The figure
is the time per request (1 / requests per second).

    bench/staff_bench.py [--build DIR] [--runs N] [--seconds S] [--json FILE]

Prints one line per figure; with --json writes the rows for bench/bench.py.
"""
import argparse
import http.client
import json
import os
import random
import re
import sqlite3
import statistics
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server", "tests"))
from front_env import FrontEnv  # noqa: E402

PUPILS = 10_000
RECORDS = 100_000
STAFF = "bench-staff"
STAFF_PASSWORD = "bench-staff-password"


def generate(db, now):
    """Pupils in 20 schools with courses, a month of notes, records over the last 90 days."""
    rnd = random.Random(7)
    schools = [f"School {i:02d}" for i in range(20)]
    codes = [f"{b}{u}P{p}" for b in "ABCDEF" for u in range(1, 6) for p in range(1, 21)]
    codes += [f"Phonics Book{b} Unit{u}" for b in range(1, 4) for u in range(1, 19)]
    c = sqlite3.connect(db)
    t0 = time.monotonic()
    with c:  # one transaction
        c.executemany(
            "INSERT INTO accounts (account, name, english_name, school, type, login_hash, change_hash, created_at) "
            "VALUES (?, ?, ?, ?, 'n', 'x', 'y', ?)",
            ((f"pupil{i:05d}", f"学生{i}", f"Kid {i}", schools[i % len(schools)], now) for i in range(PUPILS)))
        ids = [r[0] for r in c.execute("SELECT id FROM accounts WHERE account LIKE 'pupil_%'")]
        c.executemany("INSERT INTO courses (account_id, course, expiry) VALUES (?, 'A', '2099-12-31')",
                      ((i,) for i in ids))
        c.executemany(
            "INSERT INTO play_records (account_id, deviceid, cname, edition, played_at) VALUES (?, 'dev', ?, ?, ?)",
            ((rnd.choice(ids), rnd.choice(codes), rnd.choice(("cn", "tw")), now - rnd.randrange(90 * 86400))
             for _ in range(RECORDS)))
        lt = time.localtime(now)
        c.executemany(
            "INSERT INTO calendar_notes (school, year, month, day, subject, content, video) VALUES (?, ?, ?, ?, ?, ?, ?)",
            ((None if i % 3 == 0 else schools[i % len(schools)], lt.tm_year, lt.tm_mon, 1 + i % 28,
              f"Lesson {i}", "Watch the clip and sing along.", codes[i % 600]) for i in range(120)))
    seconds = time.monotonic() - t0
    c.close()
    return seconds


class Session:
    def __init__(self, env):
        self.env = env
        self.cookie = ""

    def request(self, method, path, body=None):
        conn = http.client.HTTPSConnection("127.0.0.1", self.env.port, context=self.env.tls_context(), timeout=30)
        headers = {"Host": f"127.0.0.1:{self.env.port}", "Origin": f"https://127.0.0.1:{self.env.port}"}
        if self.cookie:
            headers["Cookie"] = self.cookie
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            body = urllib.parse.urlencode(body)
        conn.request(method, path, body=body, headers=headers)
        res = conn.getresponse()
        data = res.read()
        for k, v in res.getheaders():
            if k.lower() == "set-cookie" and v.startswith("__Host-vorn_staff="):
                self.cookie = v.split(";")[0]
        conn.close()
        return res.status, data

    def sign_in(self):
        status, _ = self.request("POST", "/staff/sign-in", {"account": STAFF, "password": STAFF_PASSWORD})
        if status != 303 or not self.cookie:
            raise RuntimeError(f"staff sign-in failed: {status}")


def wrk_seconds_per_request(url, cafile, seconds, headers=(), tries=2):
    cmd = ["wrk", "-t1", "-c1", f"-d{seconds}s"]
    for h in headers:
        cmd += ["-H", h]
    out = subprocess.run(cmd + [url], capture_output=True, text=True, timeout=seconds + 30).stdout
    if "Non-2xx" in out:
        # Seen once on this shared machine for a static file; a second failure is an error.
        if tries > 1:
            return wrk_seconds_per_request(url, cafile, seconds, headers, tries - 1)
        raise RuntimeError(f"{url}: {re.search(r'Non-2xx.*', out).group(0)}")
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    return 1.0 / rps


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build-bench"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=int, default=2)
    ap.add_argument("--json")
    args = ap.parse_args()
    for tool in ("wrk",):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], capture_output=True).returncode != 0:
            sys.exit(f"staff bench: {tool} is not installed")
    now = int(time.time())
    # The front's limits per client address are for the open internet; one benchmark client
    # would meet them at once.
    with FrontEnv(args.build, threads=16, front_args=["--api-rate", "100000", "--api-burst", "100000",
                                                        "--conn-per-address", "60000"]) as env:
        db = os.path.join(env.dir, "vorn.db")
        gen = generate(db, now)
        print(f"staff bench: {PUPILS} pupils, {RECORDS} play records written in {gen:.2f} s", file=sys.stderr)
        admin = os.path.join(os.path.abspath(args.build), "server", "vorn_admin")
        subprocess.run([admin, "--config", env.conf, "staff-add", STAFF, "--password", STAFF_PASSWORD],
                       check=True, capture_output=True)
        s = Session(env)
        s.sign_in()
        lt = time.localtime(now)
        month = f"{lt.tm_year:04d}-{lt.tm_mon:02d}"
        today = time.strftime("%Y-%m-%d", lt)
        first = time.strftime("%Y-%m-%d", time.localtime(now - 89 * 86400))
        pages = [
            ("pupils list, first page", "/staff/pupils"),
            ("pupils list, a search", "/staff/pupils?q=" + urllib.parse.quote("pupil0123")),
            ("pupils list, a late page", "/staff/pupils?p=190"),
            ("calendar month", f"/staff/calendar?month={month}"),
            ("play records by day (90 days)", f"/staff/records?view=days&from={first}&to={today}"),
            ("play records, a late page", f"/staff/records?from={first}&to={today}&page=1900"),
        ]
        content = os.path.join(env.dir, "content", "mp4")
        base = f"https://127.0.0.1:{env.port}"
        rows = []
        for label, path in pages:
            status, body = s.request("GET", path)
            if status != 200:
                raise RuntimeError(f"{path}: HTTP {status}")
            static = f"same{len(rows)}.bin"
            with open(os.path.join(content, static), "wb") as f:
                f.write(os.urandom(len(body)))
            os.chmod(os.path.join(content, static), 0o644)
            page_t, static_t = [], []
            for _ in range(args.runs):
                page_t.append(wrk_seconds_per_request(base + path, env.cafile, args.seconds,
                                                      [f"Cookie: {s.cookie}"]))
                static_t.append(wrk_seconds_per_request(f"{base}/content/mp4/{static}", env.cafile, args.seconds))
            a, b = statistics.median(page_t) * 1000, statistics.median(static_t) * 1000
            spread = lambda v: 50 * (max(v) - min(v)) / statistics.median(v)
            rows.append({"figure": f"{label} ({len(body)} bytes) (ms)", "app": a, "baseline": b,
                         "app_spread": spread(page_t), "baseline_spread": spread(static_t), "met": None,
                         "goal": "time per page against a static file of its size"})
            print(f"{label}: {a:.2f} ms against {b:.2f} ms for {len(body)} static bytes: {a / b:.2f}x", file=sys.stderr)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"figures": rows, "generate_seconds": gen}, f, indent=1)


if __name__ == "__main__":
    main()
