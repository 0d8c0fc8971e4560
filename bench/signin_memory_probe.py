#!/usr/bin/env python3
"""Probe: resident memory of the school server under 16 concurrent sign-ins (real Argon2id
cost, 19 MiB a hash) and 10 s after them, with the default bound on hashes running at once
against no bound (argon2_max_running = 64), in one run.

    server/bench/signin_memory_probe.py [--build-dir DIR] [--seconds S]
Goals: at most 150 MiB under the load, under 60 MiB 10 s after it.
"""
import argparse
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server", "tests"))
from front_env import FrontEnv, rss_kib  # noqa: E402


def measure(build, seconds, max_running):
    extra = {"argon2_memory_kib": 19456, "argon2_time_cost": 2, "threads": 32,
             "login_max_failures": 1000000, "login_account_max_failures": 1000000,
             "login_address_max_failures": 1000000}
    if max_running is not None:
        extra["argon2_max_running"] = max_running
    with FrontEnv(build, front=False, extra_settings=extra) as env:
        pid = env.server.pid
        idle = rss_kib(pid)
        stop = threading.Event()
        peak = [idle]
        count = [0]

        def sample():
            while not stop.is_set():
                peak[0] = max(peak[0], rss_kib(pid))
                time.sleep(0.02)

        def client():
            while not stop.is_set():
                env.request(env.sign_in_target(), timeout=60)
                count[0] += 1

        s = threading.Thread(target=sample)
        s.start()
        clients = [threading.Thread(target=client) for _ in range(16)]
        for c in clients:
            c.start()
        time.sleep(1)
        waits = []
        for _ in range(5):  # a pupil already signed in, checking meanwhile
            start = time.monotonic()
            env.request(env.is_login_target(), source="127.0.0.3", timeout=60)
            waits.append((time.monotonic() - start) * 1000)
        time.sleep(max(0, seconds - 1))
        stop.set()
        for c in clients:
            c.join()
        s.join()
        time.sleep(10)
        after = rss_kib(pid)
        return idle / 1024, peak[0] / 1024, after / 1024, count[0] / seconds, max(waits)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default="build")
    ap.add_argument("--seconds", type=int, default=8)
    a = ap.parse_args()
    rows = [("no bound (64)", measure(a.build_dir, a.seconds, 64)),
            ("default bound", measure(a.build_dir, a.seconds, None))]
    for name, (idle, peak, after, rate, wait) in rows:
        print(f"{name:14s} idle {idle:6.1f} MiB, peak under 16 sign-ins {peak:6.1f} MiB, 10 s after {after:6.1f} MiB, "
              f"{rate:5.1f} sign-ins/s, slowest isLogin meanwhile {wait:.0f} ms")
    (_, (_, p0, a0, r0, _)), (_, (_, p1, a1, r1, _)) = rows
    print(f"peak ratio bound/no bound {p1 / p0:.2f}; after ratio {a1 / a0:.2f}; throughput ratio {r1 / r0:.2f}")
    print(f"goals: peak {p1:.1f} <= 150 MiB: {'met' if p1 <= 150 else 'NOT met'}; "
          f"after {a1:.1f} < 60 MiB: {'met' if a1 < 60 else 'NOT met'}")


if __name__ == "__main__":
    main()
