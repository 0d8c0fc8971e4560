#!/usr/bin/env python3
"""Probe: the goals of the front server (nginx) against the school server alone, in one run,
each printed as a figure and a ratio. Uses its own temporary servers (server/tests/front_env.py).

    server/bench/front_probe.py [--build-dir DIR] [--seconds S]

1. memory: 16 parallel requests each listing 2,700 ranges (8 KiB header) of a 35 KB clip:
   peak resident memory of the serving processes over their idle size.
2. lock-out: isLogin of a new client while 64 clients hold connections (a third never start
   TLS, a third never end their headers, a third idle kept alive): extra delay in ms.
3. ranges: a 1 MiB range of a 20 MiB file against a whole 1 MiB file, time per request on
   a kept-alive connection.
4. API through the front: isLogin requests per second against a 4 KiB static file through
   the same front (wrk, keep-alive HTTPS), with 8 and with 64 connections.
"""
import argparse
import http.client
import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server", "tests"))
from front_env import FrontEnv, rss_kib  # noqa: E402


def serving_pids(env):
    pids = [env.server.pid]
    pidfile = os.path.join(env.dir, "front", "nginx.pid")
    if env.front and os.path.exists(pidfile):
        pids.append(int(open(pidfile).read().strip()))
    return pids


def memory_probe(env):
    pids = serving_pids(env)
    idle = sum(rss_kib(p) for p in pids)
    peak = [idle]
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            peak[0] = max(peak[0], sum(rss_kib(p) for p in pids))
            time.sleep(0.01)

    header = "Range: bytes=" + ",".join(["0-"] * 2700)
    sent = []

    deadline = time.monotonic() + 20

    def one():
        # Reads and drops the reply, for at most 20 s (the school server alone builds each
        # multi-part reply in memory first).
        got, status = 0, "?"
        try:
            with env.connect(timeout=5) as c:
                c.sendall(f"GET /content/mp4/A1P5.mp4 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n{header}\r\n\r\n"
                          .encode())
                while time.monotonic() < deadline:
                    try:
                        chunk = c.recv(1 << 20)
                    except socket.timeout:
                        continue
                    if not chunk:
                        break
                    if status == "?":
                        status = chunk.split(b" ", 2)[1].decode()
                    got += len(chunk)
                else:
                    status += " (cut after 20 s)"
        except OSError as e:
            status = str(e)
        sent.append((status, got))

    t = threading.Thread(target=sample)
    t.start()
    workers = [threading.Thread(target=one) for _ in range(16)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    stop.set()
    t.join()
    return (peak[0] - idle) / 1024.0, sent[0]


def held_clients(env, count=64):
    held = []
    try:
        return _hold(env, count, held)
    except OSError:
        for s in held:
            s.close()
        raise


def _hold(env, count, held):
    for i in range(count):
        raw = socket.create_connection(("127.0.0.1", env.port), timeout=5, source_address=(f"127.0.0.{10 + i % 4}", 0))
        if i % 3 == 0:
            held.append(raw)
            continue
        s = env.tls_context().wrap_socket(raw, server_hostname="127.0.0.1")
        if i % 3 == 1:
            s.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
        else:
            s.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            s.recv(4096)
        held.append(s)
    return held


def is_login_ms(env, tries=10, timeout=3.0):
    times = []
    for _ in range(tries):
        start = time.monotonic()
        try:
            status, _, body = env.request(env.is_login_target(), source="127.0.0.3", timeout=timeout)
            if body != b"1|ok":
                return None
        except OSError:
            return None
        times.append((time.monotonic() - start) * 1000)
    return statistics.median(times)


def lockout_probe(env):
    quiet = is_login_ms(env)
    try:
        held = held_clients(env)
    except OSError:
        return quiet, None
    try:
        loaded = is_login_ms(env, tries=5)
    finally:
        for s in held:
            s.close()
    return quiet, loaded


def per_request_ms(env, path, headers, count=60):
    c = http.client.HTTPSConnection("127.0.0.1", env.port, context=env.tls_context(), timeout=30)
    times = []
    for _ in range(count):
        start = time.perf_counter()
        c.request("GET", path, headers=headers)
        r = c.getresponse()
        r.read()
        times.append((time.perf_counter() - start) * 1000)
    c.close()
    return statistics.median(times[5:])


def wrk_rps(env, path, seconds, connections=8):
    threads = 2 if connections <= 32 else 4
    out = subprocess.run(["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", f"https://127.0.0.1:{env.port}{path}"],
                         capture_output=True, text=True).stdout
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return float(m.group(1)) if m else 0.0, int(non2xx.group(1)) if non2xx else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default="build")
    ap.add_argument("--seconds", type=int, default=5)
    a = ap.parse_args()
    results = {}
    for front in (False, True):
        name = "front" if front else "alone"
        # The throughput probe measures the front and the school server, not the limits.
        extra = ["--api-rate", "100000", "--api-burst", "100000", "--conn-per-address", "60000"] if front else []
        with FrontEnv(a.build_dir, front=front, front_args=extra) as env:
            r = {}
            print(f"[{name}] memory ...", file=sys.stderr, flush=True)
            r["mem_mib"], r["mem_reply"] = memory_probe(env)
            print(f"[{name}] lock-out ...", file=sys.stderr, flush=True)
            r["quiet_ms"], r["loaded_ms"] = lockout_probe(env)
            print(f"[{name}] ranges ...", file=sys.stderr, flush=True)
            r["whole1m_ms"] = per_request_ms(env, "/content/mp4/small1m.bin", {})
            r["range1m_ms"] = per_request_ms(env, "/content/mp4/big20m.bin", {"Range": "bytes=10485760-11534335"})
            if front:
                r["static_rps"], _ = wrk_rps(env, "/content/mp4/static4k.bin", a.seconds)
                r["api_rps"], r["api_non2xx"] = wrk_rps(env, env.is_login_target(), a.seconds)
                # A school's many pupils: 64 connections at once.
                r["static_rps64"], _ = wrk_rps(env, "/content/mp4/static4k.bin", a.seconds, 64)
                r["api_rps64"], _ = wrk_rps(env, env.is_login_target(), a.seconds, 64)
            results[name] = r

    def fmt(v, unit=""):
        return "timed out" if v is None else f"{v:.1f}{unit}"

    for name, r in results.items():
        print(f"[{name}]")
        print(f"  2,700-range requests x16: peak memory +{r['mem_mib']:.1f} MiB (first reply: status "
              f"{r['mem_reply'][0]}, {r['mem_reply'][1]} bytes with headers)")
        extra = None if r["loaded_ms"] is None else r["loaded_ms"] - r["quiet_ms"]
        print(f"  isLogin of a new client: {fmt(r['quiet_ms'], ' ms')} alone, {fmt(r['loaded_ms'], ' ms')} beside 64 "
              f"held connections (extra {fmt(extra, ' ms')}; goal <= 100 ms)")
        print(f"  1 MiB range of 20 MiB: {r['range1m_ms']:.2f} ms, whole 1 MiB file: {r['whole1m_ms']:.2f} ms, "
              f"ratio {r['range1m_ms'] / r['whole1m_ms']:.2f} (goal <= 1.5)")
        if "api_rps" in r:
            print(f"  isLogin {r['api_rps']:.0f} req/s (non-2xx {r['api_non2xx']}), static 4 KiB {r['static_rps']:.0f} "
                  f"req/s, ratio {r['api_rps'] / max(r['static_rps'], 1):.2f} (goal >= 0.5), 8 connections")
            print(f"  isLogin {r['api_rps64']:.0f} req/s, static 4 KiB {r['static_rps64']:.0f} req/s, "
                  f"ratio {r['api_rps64'] / max(r['static_rps64'], 1):.2f} (goal >= 0.5), 64 connections")
    a_, f_ = results["alone"], results["front"]
    print(f"memory of 16 x 2,700 ranges, front / alone: {f_['mem_mib'] / max(a_['mem_mib'], 0.1):.3f}")


if __name__ == "__main__":
    main()
