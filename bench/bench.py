#!/usr/bin/env python3
"""Runs every benchmark of the project and prints one table: figure, the app's value,
the baseline's value (measured in the same run), the ratio and the spread.

The app is measured through vorn_bench (the app's own host, AppInstance and run loop)
and compared with bare_sdl (a plain SDL program drawing the same pictures with the same
renderer and pacing); the server through bench/server_bench.sh against static files of
the same server. App and baseline runs alternate, so that both see the same load of a
shared machine; each value is the median of several runs. bench/run.sh builds first.
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(HERE, "common"))
from local_ca import make_local_ca  # noqa: E402


def fail(msg):
    print(f"bench: {msg}", file=sys.stderr)
    sys.exit(1)


class Programs:
    def __init__(self, build):
        self.bin = os.path.join(build, "bin")
        self.app = os.path.join(self.bin, "vorn_bench")
        self.bare = os.path.join(self.bin, "bare_sdl")
        self.bare_mpv = os.path.join(self.bin, "bare_mpv")
        for p in (self.app, self.bare, self.bare_mpv):
            if not os.access(p, os.X_OK):
                fail(f"{p} is missing: build first (bash bench/run.sh does)")
        font = subprocess.run(["fc-match", "-f", "%{file}\n%{index}", "Noto Sans CJK SC"],
                              capture_output=True, text=True, check=True).stdout.split("\n")
        self.bare_args = ["--assets", os.path.join(self.bin, "assets"), "--font", font[0], "--index", font[1]]

    def cmd(self, which, *args):
        """The app keeps its files in one folder for the whole run (a start after the first
        finds them, as on a student's machine)."""
        return ([self.app, "--data", self.data] if which == "app" else [self.bare] + self.bare_args) + \
            [str(a) for a in args]

    def video_cmd(self, which, seconds, clips_url, endpoint, ca):
        """Both over https from the same server, both trusting its CA: the app as its build's
        extra CA, mpv through --tls-ca-file."""
        if which == "app":
            return [self.app, "--data", self.data, "--ca", ca, "video", str(seconds), clips_url, endpoint]
        return [self.bare_mpv, "--assets", os.path.join(self.bin, "assets"), "--ca", ca, "video", str(seconds),
                clips_url + "C3P7.mp4"]


class Acknowledger:
    """A loopback HTTPS server that answers every request "1|ok", as the school server
    answers the player's record of a clip (the player goes back to the login screen when
    its requests fail), and serves the clips of CLIP_DIR under /clips/, as the content
    server does: the player opens only https addresses. Its certificate comes from a CA
    made for the run (CA_DIR/ca.pem, given to the app and to the baseline alike)."""

    def __init__(self, ca_dir, clip_dir=None):
        import http.server
        import ssl
        import threading

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"  # keep-alive, as the school server answers

            def setup(self):
                self.request.do_handshake()
                super().setup()

            def do_GET(self):
                name = self.path[len("/clips/"):] if self.path.startswith("/clips/") else None
                if name is not None and clip_dir and "/" not in name and os.path.isfile(os.path.join(clip_dir, name)):
                    with open(os.path.join(clip_dir, name), "rb") as f:
                        body = f.read()
                    self.send_response(200)
                    self.send_header("Content-Type", "video/mp4")
                else:
                    body = b"1|ok"
                    self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass  # a player that closes mid-clip (the run is over)

            def log_message(self, *a):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # a client that goes away mid-handshake or mid-request

        self.ca = make_local_ca(ca_dir, "Vorn Bench Video CA")
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(os.path.join(ca_dir, "server.pem"), os.path.join(ca_dir, "server.key"))
        self.server = Server(("127.0.0.1", 0), Handler)
        # The handshake runs on the connection's own thread (Handler.setup), not in the
        # accepting loop, so one slow client holds up no other.
        self.server.socket = tls.wrap_socket(self.server.socket, server_side=True, do_handshake_on_connect=False)
        base = f"https://127.0.0.1:{self.server.server_address[1]}"
        self.url = base + "/api?"
        self.clips = base + "/clips/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def make_clip(folder):
    """A lesson clip as the school serves them (their addresses say "720p300k1"): 1280x720
    H.264 at 25 pictures a second and about 300 kbit/s with AAC sound, index at the front;
    40 s, longer than a measurement with its warm-up."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440", "-t", "40", "-c:v", "libx264", "-preset", "veryfast",
                    "-b:v", "300k", "-maxrate", "300k", "-bufsize", "600k", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-b:a", "64k", "-movflags", "+faststart", os.path.join(folder, "C3P7.mp4")], check=True)


class Xvfb:
    """One virtual X display for the whole run, as a desktop session would have."""

    def __init__(self):
        if not shutil.which("Xvfb"):
            fail("Xvfb is not installed (bash bench/setup.sh)")
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def env_for(where, xvfb, data):
    env = dict(os.environ)
    env.pop("SDL_VIDEODRIVER", None)
    env["XDG_DATA_HOME"] = data
    env["XDG_STATE_HOME"] = data  # the app's log file, kept out of the real home too
    env["SDL_AUDIODRIVER"] = "dummy"
    if where == "offscreen":
        env["SDL_VIDEODRIVER"] = "offscreen"
        env.pop("DISPLAY", None)
    else:
        env["DISPLAY"] = xvfb.display
        env.pop("WAYLAND_DISPLAY", None)
    return env


def run_json(cmd, env, timeout=120):
    p = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    line = p.stdout.strip().splitlines()[-1] if p.stdout.strip() else ""
    if p.returncode != 0 or not line.startswith("{"):
        fail(f"{' '.join(cmd)} failed ({p.returncode}): {p.stderr.strip()[-400:]}")
    return json.loads(line)


def task_stats(pid):
    """(CPU seconds, times scheduled) summed over the threads of a process."""
    cpu, runs = 0, 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                a = f.read().split()
            cpu += int(a[0])
            runs += int(a[2])
        except OSError:
            pass
    return cpu / 1e9, runs


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        m = re.search(r"VmRSS:\s+(\d+)", f.read())
    return int(m.group(1)) / 1024 if m else float("nan")


def idle_run(cmd, env, settle, seconds):
    """Starts a program that sits idle, lets it settle, then measures it from outside."""
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        if p.poll() is not None:
            fail(f"{' '.join(cmd)} ended early ({p.returncode})")
        rss = rss_mib(p.pid)
        c0, r0 = task_stats(p.pid)
        t0 = time.monotonic()
        time.sleep(seconds)
        c1, r1 = task_stats(p.pid)
        wall = time.monotonic() - t0
        return {"cpu_pct": 100 * (c1 - c0) / wall, "wakeups": (r1 - r0) / wall, "rss": rss}
    finally:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


class Table:
    def __init__(self):
        self.rows = []

    def add_measured(self, figure, a, b, unit, better, sa, sb, goal=None):
        """A row measured elsewhere (medians and spreads already taken)."""
        self.rows.append((figure, a, b, unit, better, sa, sb, goal))

    def add(self, figure, app, base, unit, better, goal=None):
        """app, base: lists of run values (base may be None); better: 'lower' or 'higher'."""
        a = statistics.median(app)
        b = statistics.median(base) if base else None
        self.rows.append((figure, a, b, unit, better, spread(app), spread(base) if base else None, goal))

    def print(self, out=sys.stdout):
        def fmt(v, unit):
            if v is None:
                return "-"
            if abs(v) >= 100:
                s = f"{v:.0f}"
            elif abs(v) >= 10:
                s = f"{v:.1f}"
            else:
                s = f"{v:.2f}"
            return f"{s} {unit}".strip()

        head = ("figure", "app", "baseline", "ratio", "spread app / base", "goal")
        lines = []
        for figure, a, b, unit, better, sa, sb, goal in self.rows:
            ratio = "-" if b in (None, 0) else f"{a / b:.2f}x"
            sp = f"±{sa:.0f}%" + (f" / ±{sb:.0f}%" if sb is not None else "")
            lines.append((figure, fmt(a, unit), fmt(b, unit), ratio, sp, goal(a, b) if goal else ""))
        widths = [max(len(r[i]) for r in lines + [head]) for i in range(len(head))]
        row = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
        print(row(head), file=out)
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|", file=out)
        for r in lines:
            print(row(r), file=out)


def spread(values):
    """Half the range of the runs, in per cent of their median."""
    m = statistics.median(values)
    if not m:
        return 0.0
    return 50 * (max(values) - min(values)) / abs(m)


def frame_figures(r):
    """Per run of an animation: frames per second, CPU per frame (ms), CPU share (%) and
    60 Hz frames missed per 8 s, for the app and the baseline."""
    def each(f):
        return {w: [f(x) for x in r[w]] for w in r}
    return (each(lambda x: x["frames"] / x["wall"]), each(lambda x: 1000 * x["cpu"] / x["frames"]),
            each(lambda x: 100 * x["cpu"] / x["wall"]), each(lambda x: x["missed"] * 8.0 / x["wall"]))


def check(cond, text):
    return ("met: " if cond else "NOT met: ") + text


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    ap.add_argument("--runs", type=int, default=5, help="runs of each animation and idle figure (default 5)")
    ap.add_argument("--startup-runs", type=int, default=15)
    ap.add_argument("--spinner-seconds", type=float, default=8)
    ap.add_argument("--idle-seconds", type=float, default=5)
    ap.add_argument("--server-runs", type=int, default=3)
    ap.add_argument("--server-seconds", type=float, default=3)
    ap.add_argument("--video-seconds", type=float, default=8)
    ap.add_argument("--player-seconds", type=float, default=10)
    ap.add_argument("--only", default="",
                    help="comma list of groups: startup,spinner,menu,video,idle,server,player,audio,speed,staff,scale,calendar")
    ap.add_argument("--json", help="also write the raw runs here")
    args = ap.parse_args()
    groups = set(args.only.split(",")) if args.only else {"startup", "spinner", "menu", "video", "idle", "server", "player", "audio", "speed", "staff", "scale", "calendar"}

    progs = Programs(args.build)
    xvfb = Xvfb()
    data = tempfile.mkdtemp(prefix="vorn-bench-")
    progs.data = os.path.join(data, "app")
    raw = {}
    table = Table()
    try:
        def both(name, runs, fn):
            res = {"app": [], "bare": []}
            for _ in range(runs):
                for which in ("app", "bare"):
                    res[which].append(fn(which))
            raw[name] = res
            return res

        if "spinner" in groups:
            print(f"bench: loading spinner, {args.runs} x {args.spinner_seconds:g} s each ...", file=sys.stderr)
            r = both("spinner", args.runs, lambda w: run_json(progs.cmd(w, "spinner", args.spinner_seconds),
                                                              env_for("x11", xvfb, data)))
            fps, cpf, share, missed = frame_figures(r)
            table.add("spinner over the login screen: frames per second", fps["app"], fps["bare"], "", "higher")
            table.add("same: CPU per frame", cpf["app"], cpf["bare"], "ms", "lower",
                      lambda a, b: check(a <= 1.5 * b, "at most 1.5x the baseline"))
            table.add("same: CPU share of a core", share["app"], share["bare"], "%", "lower")
            table.add("same: 60 Hz frames missed in 8 s (of 480)", missed["app"], missed["bare"], "", "lower",
                      lambda a, b: check(a < 1, "none missed"))

        if "menu" in groups:
            print(f"bench: course menu entrance, {args.runs} x 5 entrances ...", file=sys.stderr)
            r = both("menu", args.runs, lambda w: run_json(progs.cmd(w, "menu", 5), env_for("x11", xvfb, data)))
            fps = {w: [x["frames"] / x["wall"] for x in r[w]] for w in r}
            cpf = {w: [1000 * x["cpu"] / x["frames"] for x in r[w]] for w in r}
            missed = {w: [x["missed"] * 480.0 / x["frames"] for x in r[w]] for w in r}
            table.add("course menu entrance: frames per second", fps["app"], fps["bare"], "", "higher")
            table.add("same: CPU per frame", cpf["app"], cpf["bare"], "ms", "lower",
                      lambda a, b: check(a <= 1.5 * b, "at most 1.5x the baseline"))
            table.add("same: 60 Hz frames missed per 480 frames", missed["app"], missed["bare"], "", "lower",
                      lambda a, b: check(a < 1, "none missed"))

        if "video" in groups:
            print(f"bench: video player, {args.runs} x {args.video_seconds:g} s each ...", file=sys.stderr)
            clips = os.path.join(data, "clips")
            make_clip(clips)
            ack = Acknowledger(os.path.join(data, "tls"), clips)
            try:
                r = both("video", args.runs, lambda w: run_json(progs.video_cmd(w, args.video_seconds, ack.clips, ack.url,
                                                                                ack.ca), env_for("x11", xvfb, data)))
            finally:
                ack.stop()
            fps, cpf, share, missed = frame_figures(r)
            pps = {w: [x["pictures"] / x["wall"] for x in r[w]] for w in r}
            table.add("video player playing a 1280x720 lesson clip: pictures shown per second (clip: 25)", pps["app"],
                      pps["bare"], "", "higher", lambda a, b: check(a >= 0.98 * b, "every picture the baseline shows"))
            # The app runs frames with the clip's pictures (about 30 a second), the baseline
            # at 60 Hz: CPU and misses are counted per picture shown.
            cpp = {w: [1000 * x["cpu"] / max(1, x["pictures"]) for x in r[w]] for w in r}
            mpp = {w: [x["missed_pictures"] * 8.0 / x["wall"] for x in r[w]] for w in r}
            table.add("same: frames per second", fps["app"], fps["bare"], "", "higher")
            table.add("same: CPU per picture shown", cpp["app"], cpp["bare"], "ms", "lower",
                      lambda a, b: check(a <= 1.5 * b, "at most 1.5x the baseline"))
            table.add("same: CPU share of a core", share["app"], share["bare"], "%", "lower")
            table.add("same: pictures missed in 8 s (of 200; a gap of n picture times misses n - 1)", mpp["app"],
                      mpp["bare"], "", "lower", lambda a, b: check(a < 1, "none missed"))

        if "startup" in groups:
            print(f"bench: start-up, {args.startup_runs} runs each, offscreen and under Xvfb ...", file=sys.stderr)
            run_json(progs.cmd("app", "startup", time.monotonic_ns()), env_for("offscreen", xvfb, data))  # makes its files
            for where in ("offscreen", "x11"):
                def start(w, where=where):
                    t0 = time.monotonic_ns()
                    return run_json(progs.cmd(w, "startup", t0), env_for(where, xvfb, data))
                r = both("startup_" + where, args.startup_runs, start)
                ms = {w: [x["first_frame_ms"] for x in r[w]] for w in r}
                label = "offscreen" if where == "offscreen" else "under Xvfb"
                goal = (lambda a, b: check(a <= b + 40, "at most the baseline + 40 ms")) if where == "offscreen" else \
                    (lambda a, b: check(a <= 1.2 * b, "at most 1.2x the baseline"))
                table.add(f"process start -> first visible frame, {label}", ms["app"], ms["bare"], "ms", "lower", goal)
                if where == "x11":
                    peak = {w: [x["peak_mib"] for x in r[w]] for w in r}
                    table.add("peak memory to the first frame (Xvfb)", peak["app"], peak["bare"], "MiB", "lower",
                              lambda a, b: check(a <= b + 30, "at most the baseline + 30 MiB"))

        if "idle" in groups:
            print(f"bench: idle login screen, {args.runs} x {args.idle_seconds:g} s, nothing focused and caret ...",
                  file=sys.stderr)
            for mode in ("idle", "caret"):
                r = both("idle_" + mode, args.runs, lambda w, mode=mode: idle_run(
                    progs.cmd(w, mode), env_for("x11", xvfb, data), 2.0, args.idle_seconds))
                label = "nothing focused" if mode == "idle" else "caret blinking"
                if mode == "idle":
                    table.add("memory of the idle login screen (Xvfb)", [x["rss"] for x in r["app"]],
                              [x["rss"] for x in r["bare"]], "MiB", "lower",
                              lambda a, b: check(a <= 60, "at most 60 MiB"))
                wk = {w: [x["wakeups"] for x in r[w]] for w in r}
                cpu = {w: [x["cpu_pct"] for x in r[w]] for w in r}
                table.add(f"idle login screen, {label}: wake-ups per second", wk["app"], wk["bare"], "/s", "lower",
                          (lambda a, b: check(a < 0.5, "zero")) if mode == "idle" else
                          (lambda a, b: check(a <= 1.2 * b + 0.5, "the baseline's")))
                table.add(f"idle login screen, {label}: CPU", cpu["app"], cpu["bare"], "%", "lower",
                          None if mode == "idle" else (lambda a, b: check(a <= 1.5 * b + 0.05, "the baseline's")))

        if "server" in groups:
            print(f"bench: server, {args.server_runs} x {args.server_seconds:g} s per figure ...", file=sys.stderr)
            out = subprocess.run(["bash", os.path.join(HERE, "server_bench.sh"), "--build-dir", args.build,
                                  "--runs", str(args.server_runs), "--seconds", str(int(args.server_seconds))],
                                 capture_output=True, text=True)
            if out.returncode != 0:
                fail("server benchmark failed: " + out.stderr.strip()[-400:])
            vals = {}
            for line in out.stdout.splitlines():
                k, v = line.split()
                vals.setdefault(k, []).append(float(v))
            raw["server"] = vals
            for name in ("isLogin", "getCalendar", "userLogin"):
                table.add(f"server {name} against a 4 KiB static file: requests per second", vals[name],
                          vals["static4k"], "/s", "higher")
            table.add("server: 1 MiB range of a 20 MiB file against a whole 1 MiB file: requests per second",
                      vals["range1m"], vals["whole1m"], "/s", "higher")
        def outside(group, script, extra, prefix):
            """Runs another benchmark of bench/ with --json and adds its rows to the table."""
            out_json = os.path.join(data, group + ".json")
            p = subprocess.run([sys.executable, os.path.join(HERE, script), "--build", args.build,
                                "--runs", str(args.runs), "--json", out_json] + extra, capture_output=True, text=True)
            if not os.path.exists(out_json):  # exit status 1 only says a goal was missed
                fail(f"{group} benchmark failed: " + (p.stdout + p.stderr).strip()[-600:])
            with open(out_json) as f:
                result = json.load(f)
            raw[group] = result
            units = {"(ms)": "ms", "(% of a core)": "%", "(MiB)": "MiB"}
            for row in result["figures"]:
                name, unit = row["figure"].strip(), ""
                for k, u in units.items():
                    if k in name:
                        name, unit = name.replace(" " + k, "").replace(k, ""), u
                met, goal = row["met"], row["goal"]
                table.add_measured(prefix + name, row["app"], row["baseline"], unit, "lower", row.get("app_spread", 0),
                                   row.get("baseline_spread"),
                                   lambda a, b, met=met, goal=goal: goal if met is None else check(met, goal))

        if "player" in groups:
            # The book video player's own benchmark (a school server of its own, the app
            # through the driver against Debian's mpv).
            print(f"bench: book video player against mpv, {args.runs} runs ...", file=sys.stderr)
            outside("player", os.path.join("player", "player_vs_mpv.py"), ["--seconds", str(args.player_seconds)],
                    "book video player against mpv: ")
        if "scale" in groups:
            # The school server at scale: processes on PostgreSQL against SQLite, and a big
            # school against an empty one (bench/scale_bench.py; it generates its data).
            print(f"bench: server at scale (1, 2, 4 processes on PostgreSQL, SQLite, 100,000 pupils) ...",
                  file=sys.stderr)
            out_json = os.path.join(data, "scale.json")
            p = subprocess.run([sys.executable, os.path.join(HERE, "scale_bench.py"), "--build", args.build,
                                "--runs", str(args.server_runs), "--seconds", str(int(args.server_seconds)),
                                "--json", out_json], capture_output=True, text=True)
            if not os.path.exists(out_json):  # exit status 1 only says a goal was missed
                fail("scale benchmark failed: " + (p.stdout + p.stderr).strip()[-600:])
            with open(out_json) as f:
                result = json.load(f)
            raw["scale"] = result["raw"]
            for row in result["figures"]:
                met, goal = row["met"], row["goal"]
                table.add_measured(row["figure"], row["app"], row["baseline"], row["unit"], row["better"],
                                   row["app_spread"], row["baseline_spread"],
                                   None if goal is None else (lambda a, b, met=met, goal=goal: check(met, goal)))
        if "audio" in groups:
            # The audio path's own benchmark (tap to sound, CPU per second, memory).
            print(f"bench: audio against curl + mpg123 and SDL_mixer, {args.runs} runs ...", file=sys.stderr)
            outside("audio", os.path.join("audio", "audio_bench.py"), [], "audio: ")
        if "speed" in groups:
            # The playback speed: the book video player at 1.5x against mpv --speed=1.5, a
            # time-stretched track at 0.75x against the same track at 1x.
            print(f"bench: playback speed against mpv --speed=1.5 and 1x audio, {args.runs} runs ...", file=sys.stderr)
            outside("speed", os.path.join("speed", "speed_bench.py"), ["--seconds", str(args.player_seconds)],
                    "playback speed: ")
        if "staff" in groups:
            # The staff page with 10,000 pupils and 100,000 play records, through the front,
            # against static files of the same sizes.
            print(f"bench: staff page against static files of its sizes, {args.runs} runs ...", file=sys.stderr)
            outside("staff", "staff_bench.py", ["--seconds", str(int(args.server_seconds))], "staff page: ")
        if "calendar" in groups:
            # A month of 1,000 notes against an empty month, each on a school server of its own.
            print(f"bench: calendar, a month of 1,000 notes against an empty one, {args.runs} runs ...", file=sys.stderr)
            outside("calendar", os.path.join("calendar", "calendar_bench.py"), [], "calendar: ")
    finally:
        xvfb.stop()
        shutil.rmtree(data, ignore_errors=True)

    print()
    print(f"Medians of the runs; spread = half the range of the runs in % of the median. "
          f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}.")
    print("Ratio = app / baseline (frames and requests per second: higher is better; times, CPU, memory: lower).")
    table.print()
    if args.json:
        with open(args.json, "w") as f:
            json.dump(raw, f, indent=1)


if __name__ == "__main__":
    main()
