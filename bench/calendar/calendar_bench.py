#!/usr/bin/env python3
"""The calendar with a big month: the app's CPU time from a month move to the month drawn,
for months of 1,000 notes against empty months, measured in the same run, the two alternating
run by run. Values are medians; the exit status is 1 when the goal is missed.

    python3 bench/calendar/calendar_bench.py --build build [--runs 5] [--moves 20]

Two reference servers (vorn_server, own TLS, a CA of the run, loopback), each with a fresh
demo database: in one, this month and the next hold 1,000 notes each (written straight
into its database, five pages' worth and more on every day, a clip on every third), in the
other they hold none (the demo notes removed). The real app (vorn_driver, offscreen,
software rendering) signs in, opens the calendar, then moves a month on and back MOVES
times; each move asks for the month, reads the reply (4,003 fields for 1,000 notes), marks
the days and draws the grid. The figure is the CPU time of the app's process per move
(the server's work is another process's), and the wall time per move as the driver's
60 Hz frames count it.
"""

import argparse
import calendar
import datetime
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "audio"))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import audio_bench  # noqa: E402  (its reference server and demo password)
from driver_marks import driver_marks  # noqa: E402
from local_ca import make_local_ca  # noqa: E402

NOTES = 1000


def months():
    today = datetime.date.today()
    nxt = (today.replace(day=1) + datetime.timedelta(days=32)).replace(day=1)
    return [(today.year, today.month), (nxt.year, nxt.month)]


def fill(db, notes):
    con = sqlite3.connect(db)
    with con:
        for y, m in months():
            con.execute("DELETE FROM calendar_notes WHERE year = ? AND month = ?", (y, m))
            days = calendar.monthrange(y, m)[1]
            con.executemany(
                "INSERT INTO calendar_notes (school, year, month, day, subject, content, video) VALUES (NULL, ?, ?, ?, ?, ?, ?)",
                [(y, m, k % days + 1, f"Lesson {k}: the story of the week", "Read the pages and sing the song twice.",
                  f"A{k % 5 + 1}P{k % 20 + 1}" if k % 3 == 0 else "") for k in range(notes)])
    con.close()


def moves_run(build, server, d, tag, moves):
    script = ["tap-bound showLanguage", "tap-bound selectLanguage cn", "tap inputUid", "type demo", "tap inputPwd",
              f"type {audio_bench.PASSWORD}", "tap-bound submitLogin", "wait-scene SelectA 30", "sleep 0.3",
              "tap-bound CalendarApp", "wait-scene Calendar 10", "wait-hidden m_loading 10", "frames 5"]
    for i in range(moves):
        script += [f"mark a{i}", "tap-bound moveMonth 1", "wait-hidden m_loading 10", f"mark b{i}",
                   "tap-bound moveMonth -1", "wait-hidden m_loading 10", f"mark c{i}"]
    script += ["dump " + f"{d}/{tag}.json", ""]
    r = subprocess.run([os.path.join(build, "bin", "vorn_driver"), "--api-host", server.url, "--shared-key",
                        audio_bench.KEY, "--extra-ca", f"{d}/ca.pem", "--data-dir", f"{d}/data-{tag}", "-"],
                       input="\n".join(script), capture_output=True, text=True, timeout=300,
                       env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
    if r.returncode != 0:
        audio_bench.fail(f"the driver failed ({r.returncode}):\n{r.stderr[-1500:]}")
    with open(f"{d}/{tag}.json") as f:
        if json.load(f)["scene"] != "Calendar":
            audio_bench.fail(f"the calendar did not stay open ({tag}):\n{r.stderr[-1500:]}")
    marks = driver_marks(r.stdout)
    cpu, wall = [], []
    for i in range(moves):
        for x, y in (("a", "b"), ("b", "c")):
            a, b = marks[f"{x}{i}"], marks[f"{y}{i}"]
            cpu.append((b["cpu"] - a["cpu"]) * 1000)
            wall.append((b["t"] - a["t"]) * 1000)
    return statistics.median(cpu), statistics.median(wall)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--moves", type=int, default=20)
    ap.add_argument("--json", help="write the raw values here")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    d = tempfile.mkdtemp(prefix="vorn-calendar-bench-")
    servers = {}
    try:
        make_local_ca(d)
        for tag, notes in (("big", NOTES), ("empty", 0)):
            sd = os.path.join(d, tag)
            os.makedirs(sd)
            for f in ("ca.pem", "server.pem", "server.key"):
                shutil.copy(os.path.join(d, f), sd)
            os.makedirs(os.path.join(sd, "content"))
            s = audio_bench.Server(build, sd)
            fill(os.path.join(sd, "vorn.db"), notes)
            servers[tag] = s
        raw = {"big_cpu_ms": [], "empty_cpu_ms": [], "big_wall_ms": [], "empty_wall_ms": []}
        for i in range(a.runs):
            for tag in ("big", "empty") if i % 2 == 0 else ("empty", "big"):
                cpu, wall = moves_run(build, servers[tag], d, f"{tag}{i}", a.moves)
                raw[f"{tag}_cpu_ms"].append(cpu)
                raw[f"{tag}_wall_ms"].append(wall)
        med = {k: statistics.median(v) for k, v in raw.items()}
        spread = {k: (max(v) - min(v)) / 2 / med[k] * 100 if med[k] else 0 for k, v in raw.items()}
        ratio = med["big_cpu_ms"] / med["empty_cpu_ms"]
        rows = [
            ("month of 1,000 notes against an empty month: CPU per month move, reply to grid drawn (ms)",
             med["big_cpu_ms"], med["empty_cpu_ms"], ratio, "<= 1.5x", ratio <= 1.5, spread["big_cpu_ms"],
             spread["empty_cpu_ms"]),
            ("  the same: wall time per move, in the driver's 60 Hz frames (ms)", med["big_wall_ms"],
             med["empty_wall_ms"], med["big_wall_ms"] / med["empty_wall_ms"], "(reference)", True,
             spread["big_wall_ms"], spread["empty_wall_ms"]),
        ]
        print(f"calendar, {a.runs} runs of {a.moves} moves each way")
        for name, app, base, r, goal, ok, sa, sb in rows:
            print(f"{name:95} {app:8.2f} {base:8.2f} {r:6.2f}x  {goal:12} {'yes' if ok else 'NO':3} ±{sa:.0f}%/±{sb:.0f}%")
        if a.json:
            with open(a.json, "w") as f:
                json.dump({**raw, "figures": [{"figure": n, "app": x, "baseline": y, "ratio": r, "goal": g, "met": ok,
                                               "app_spread": sa, "baseline_spread": sb}
                                              for n, x, y, r, g, ok, sa, sb in rows]}, f, indent=1)
        missed = not rows[0][5]
    finally:
        for s in servers.values():
            s.stop()
        shutil.rmtree(d, ignore_errors=True)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
