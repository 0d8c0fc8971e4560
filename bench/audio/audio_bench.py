#!/usr/bin/env python3
"""The audio figures: tap -> sound (cold and from the track cache), CPU while a track plays
and peak memory while a 10-minute track plays, each against a baseline measured in the
same run, app and baseline runs alternating. Values are medians of the runs; the exit
status is 1 when a goal is missed.

    python3 bench/audio/audio_bench.py --build build [--runs 5]

It starts the reference server (vorn_server, its own TLS, a temporary CA, loopback) on a
temporary content folder with a 3-minute and a 10-minute 128 kbit/s MP3 made by ffmpeg.

Baselines:
- tap -> sound: curl downloading the same file over the same HTTPS, then mpg123 decoding
  its first frame (ffmpeg when mpg123 is missing);
- CPU: mpg123 decoding the same seconds of the same file to its dummy output, CPU time
  of the process (user + system) per second of audio; and bare_mixer, SDL_mixer alone
  playing the same file from memory on the same dummy driver with the app's settings,
  once as it is and once with its main thread waking as often as the player's frames
  come, doing nothing else (what those wake-ups cost alone);
- memory: the compressed file's size.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from driver_marks import driver_marks  # noqa: E402
from local_ca import make_local_ca  # noqa: E402

CPU_SECONDS = int(os.environ.get("VORN_BENCH_CPU_SECONDS", "20"))
KEY = "89abcdef0123456789abcdef01234567"
# The player's frames a second while a track plays (DiscTurn::kMaxPictures), which
# audio_bench's play loop runs.
FRAME_WAKEUPS = 24
PASSWORD = "Bench-pass1"


def fail(msg):
    print(f"audio bench: {msg}", file=sys.stderr)
    sys.exit(1)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def make_track(path, seconds):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Two tones and a little noise: a track the encoder has to work on, at 128 kbit/s.
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         f"sine=frequency=330:duration={seconds},volume=0.6", "-f", "lavfi", "-i",
         f"anoisesrc=color=pink:amplitude=0.05:duration={seconds}", "-filter_complex", "amix=inputs=2",
         "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", path])


class Server:
    def __init__(self, build, d):
        self.dir = d
        with open(f"{d}/shared_key", "w") as f:
            f.write(KEY + "\n")
        with open(f"{d}/server.conf", "w") as f:
            f.write("port = 0\ncert_file = server.pem\nkey_file = server.key\nshared_key_file = shared_key\n"
                    "database = vorn.db\ncontent_dir = content\nlog_file = server.log\n"
                    "argon2_time_cost = 1\nargon2_memory_kib = 1024\n")
        conf = f"{d}/server.conf"
        admin = os.path.join(build, "server", "vorn_admin")
        run([admin, "--config", conf, "init"])
        run([admin, "--config", conf, "seed-demo", "--password", PASSWORD, "--accounts-out", f"{d}/accounts.txt"])
        self.proc = subprocess.Popen([os.path.join(build, "server", "vorn_server"), "--config", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.port = None
        for _ in range(500):
            try:
                with open(f"{d}/server.log") as f:
                    m = re.search(r"listening on https://127\.0\.0\.1:([0-9]+)", f.read())
                if m:
                    self.port = int(m.group(1))
                    break
            except FileNotFoundError:
                pass
            time.sleep(0.01)
        if not self.port:
            self.stop()
            fail("the reference server did not start")
        self.url = f"https://127.0.0.1:{self.port}"

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def cpu_of(cmd, env=None):
    """Wall seconds and CPU seconds (user + system) of a child process."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = p.stdout.read()
    _, status, ru = os.wait4(p.pid, 0)
    if status != 0:
        fail(f"{cmd[0]} failed")
    return time.monotonic() - t0, ru.ru_utime + ru.ru_stime, out


def cpu_window(cmd, skip, seconds, env=None):
    """CPU seconds per wall second of a running child over `seconds`, from `skip` seconds after
    its start (its start-up left out, as the app's screen is measured after it has settled):
    two reads of /proc/PID/stat, then the child is stopped."""
    tick = os.sysconf("SC_CLK_TCK")

    def cpu(pid):
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / tick  # utime, stime

    p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    try:
        time.sleep(skip)
        t0, c0 = time.monotonic(), cpu(p.pid)
        time.sleep(seconds)
        t1, c1 = time.monotonic(), cpu(p.pid)
        if p.poll() is not None:
            fail(f"{cmd[0]} ended before the window closed")
    finally:
        p.kill()
        p.wait()
    return (c1 - c0) / (t1 - t0)


def screen_run(build, server, d, n, play, wait="run", player="PlayAAudio"):
    """The real app (vorn_driver) on an audio player: the advance player of book 3, unit
    button 9 (PlayAAudio), or the phonics player of book 1, unit 19 (PlayPAudio): CPU per
    second over CPU_SECONDS with track 1 (the same 3-minute file) playing (play) or nothing
    playing. `wait` "run": the host's own loop, frames when the app asks for them, as the
    app runs; "sleep": the driver's frames, 60 a second whatever the app wants."""
    if player == "PlayAAudio":
        route = ["open-scene SelectAA", "wait-scene SelectAA 5", "sleep 0.6", "tap-bound startSelectB 3",
                 "wait-scene SelectAB 5", "sleep 0.6", "tap-bound startVideo 9", "wait-scene PlayAAudio 5"]
        clip = "/advance/B3/u9-1.mp3"
    else:
        route = ["open-scene SelectPA", "wait-scene SelectPA 5", "sleep 0.6", "tap-bound startSelectB 1",
                 "wait-scene SelectPB 5", "sleep 0.6", "tap-bound startVideo 19", "wait-scene PlayPAudio 5"]
        clip = "/phonics/B1/u19-1.mp3"
    script = "\n".join([
        "tap-bound showLanguage", "tap-bound selectLanguage cn", "tap inputUid", "type demo", "tap inputPwd",
        f"type {PASSWORD}", "tap-bound submitLogin", "wait-scene SelectA 30", *route,
        "tap-bound playAudio 1" if play else "frames 10",
        "sleep 1.5", "mark start", f"{wait} {CPU_SECONDS}", "mark end", "dump " + f"{d}/screen{n}.json", ""])
    driver = os.path.join(build, "bin", "vorn_driver")
    # Under Xvfb in an X window, as the app runs on a desktop: SDL's offscreen driver has no
    # way to wait for events and polls every millisecond while the app sleeps.
    xvfb = ["xvfb-run", "-a", "-s", "-screen 0 1280x720x24"] if wait == "run" else []
    video = ["--video-driver", "x11"] if wait == "run" else []
    r = subprocess.run(xvfb + [driver, *video, "--api-host", server.url, "--shared-key", KEY, "--extra-ca", f"{d}/ca.pem",
                        "--phonics-base", server.url + "/content/", "--data-dir", f"{d}/screen-data{n}", "-"], input=script, capture_output=True, text=True,
                       timeout=120, env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
    if r.returncode != 0:
        fail(f"the driver failed ({r.returncode}):\n{r.stderr[-1500:]}")
    marks = driver_marks(r.stdout)
    with open(f"{d}/screen{n}.json") as f:
        audio = json.load(f)["audios"][0]
    if play and (not audio["playing"] or not audio["clip"].endswith(clip)):
        fail(f"the player is not playing track 1: {audio}")
    a, b = marks["start"], marks["end"]
    return (b["cpu"] - a["cpu"]) / (b["t"] - a["t"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--json", help="write the raw values here")
    ap.add_argument("--no-screen", dest="screen", action="store_false",
                    help="leave out the figures of the real app with the player screen open")
    ap.add_argument("--driver-frames", dest="wait", action="store_const", const="sleep", default="run",
                    help="measure the screen with the driver's 60 frames a second (its `sleep`) instead of the "
                         "host's own loop (`run`), as before the driver had `run`")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    bench = os.path.join(build, "bin", "audio_bench")
    bare = os.path.join(build, "bin", "bare_mixer")
    for p in (bench, bare):
        if not os.access(p, os.X_OK):
            fail(f"{p} is missing: build first")
    for tool in ("ffmpeg", "curl", "openssl"):
        if not shutil.which(tool):
            fail(f"{tool} is not installed (bash scripts/setup.sh)")
    decoder = "mpg123" if shutil.which("mpg123") else "ffmpeg"
    ffplay = shutil.which("ffplay")

    d = tempfile.mkdtemp(prefix="vorn-audio-bench-")
    server = None
    missed = []
    try:
        make_local_ca(d)
        track3 = f"{d}/content/mp4/advance/B3/u9-12.mp3"
        track10 = f"{d}/content/mp4/advance/B4/u9-18.mp3"
        make_track(track3, 180)
        shutil.copyfile(track3, f"{d}/content/mp4/advance/B3/u9-1.mp3")
        os.makedirs(f"{d}/content/phonics/B1", exist_ok=True)
        shutil.copyfile(track3, f"{d}/content/phonics/B1/u19-1.mp3")
        make_track(track10, 600)
        server = Server(build, d)
        url3 = server.url + "/content/mp4/advance/B3/u9-12.mp3"
        url10 = server.url + "/content/mp4/advance/B4/u9-18.mp3"
        ca = f"{d}/ca.pem"
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")

        raw = {"cold_ms": [], "cached_ms": [], "cold_playing_ms": [], "cached_playing_ms": [], "base_tap_ms": [],
               "app_cpu_per_s": [], "base_cpu_per_s": [], "bare_cpu_per_s": [], "bare_wake_cpu_per_s": [],
               "ffplay_cpu_per_s": [], "ffplay_startup_cpu_per_s": [], "screen_play_cpu_per_s": [],
               "screen_idle_cpu_per_s": [], "phonics_play_cpu_per_s": [], "peak_over_start_mib": []}
        frames = int(CPU_SECONDS * 44100 / 1152)
        for i in range(a.runs):
            # Tap -> sound: a fresh data folder each run, so the first tap is cold.
            out = run([bench, "--ca", ca, "--data", f"{d}/data-tap{i}", "tap", url3], env=env).stdout
            t = json.loads(out)
            if t["cold_from_cache"] or not t["cached_from_cache"]:
                fail(f"the cache did not behave: {out}")
            raw["cold_ms"].append(t["cold_audible_ms"])
            raw["cached_ms"].append(t["cached_audible_ms"])
            raw["cold_playing_ms"].append(t["cold_playing_ms"])
            raw["cached_playing_ms"].append(t["cached_playing_ms"])
            # Baseline: curl downloads it, the decoder decodes its first frame.
            got = f"{d}/base{i}.mp3"
            t0 = time.monotonic()
            run(["curl", "-s", "--cacert", ca, "-o", got, url3])
            if decoder == "mpg123":
                run(["mpg123", "-q", "-o", "dummy", "-n", "1", got])
            else:
                run(["ffmpeg", "-v", "error", "-i", got, "-frames:a", "1", "-f", "null", "-"])
            raw["base_tap_ms"].append((time.monotonic() - t0) * 1000)

            # CPU per second of audio.
            out = run([bench, "--ca", ca, "--data", f"{d}/data-tap{i}", "play", url3, str(CPU_SECONDS)], env=env).stdout
            p = json.loads(out)
            raw["app_cpu_per_s"].append(p["cpu_s"] / p["audio_s"])
            # Next to it, as the two are compared: bare SDL_mixer whose main thread wakes as often
            # as the player's frames come and does nothing else.
            b = json.loads(run([bare, got, str(CPU_SECONDS), str(FRAME_WAKEUPS)]).stdout)
            raw["bare_wake_cpu_per_s"].append(b["cpu_s"] / b["audio_s"])
            if decoder == "mpg123":
                _, cpu, _ = cpu_of(["mpg123", "-q", "-o", "dummy", "-n", str(frames), got])
            else:
                _, cpu, _ = cpu_of(["ffmpeg", "-v", "error", "-t", str(CPU_SECONDS), "-i", got, "-f", "null", "-"])
            raw["base_cpu_per_s"].append(cpu / CPU_SECONDS)
            # A player with no picture: ffplay playing the same file in real time to SDL's
            # dummy output, over the same seconds as the app's screen and, like it, from 1.5 s
            # after the track started (with its start-up, for information).
            if ffplay:
                ff = ["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet"]
                wall, cpu, _ = cpu_of(ff + ["-t", str(CPU_SECONDS), got], env=env)
                raw["ffplay_startup_cpu_per_s"].append(cpu / wall)
                raw["ffplay_cpu_per_s"].append(cpu_window(ff + ["-t", str(CPU_SECONDS + 5), got], 1.5, CPU_SECONDS,
                                                          env=env))
            b = json.loads(run([bare, got, str(CPU_SECONDS)]).stdout)
            raw["bare_cpu_per_s"].append(b["cpu_s"] / b["audio_s"])

            # The same with the player screen open in the real app, and the screen alone.
            if a.screen:
                raw["screen_play_cpu_per_s"].append(screen_run(build, server, d, f"p{i}", True, a.wait))
                raw["screen_idle_cpu_per_s"].append(screen_run(build, server, d, f"i{i}", False, a.wait))
                raw["phonics_play_cpu_per_s"].append(screen_run(build, server, d, f"ph{i}", True, a.wait, "PlayPAudio"))

            # Peak memory while a 10-minute track downloads and plays for 5 s.
            out = run([bench, "--ca", ca, "--data", f"{d}/data-mem{i}", "memory", url10, "5"], env=env).stdout
            m = json.loads(out)
            raw["peak_over_start_mib"].append((m["hwm_kib"] - m["rss_ready_kib"]) / 1024)
        track10_mib = os.path.getsize(track10) / 2**20

        raw = {k: v for k, v in raw.items() if v}
        med = {k: statistics.median(v) for k, v in raw.items()}
        spread = {k: (max(v) - min(v)) / 2 / med[k] * 100 if med[k] else 0 for k, v in raw.items()}
        rows = [
            ("tap -> sound, cold (ms)", med["cold_ms"], med["base_tap_ms"], med["cold_ms"] / med["base_tap_ms"],
             "<= 1.2x", med["cold_ms"] / med["base_tap_ms"] <= 1.2, spread["cold_ms"]),
            ("tap -> sound, cached (ms)", med["cached_ms"], med["base_tap_ms"], med["cached_ms"] / med["base_tap_ms"],
             "<= 50 ms", med["cached_ms"] <= 50, spread["cached_ms"]),
            ("CPU per second of audio (ms)", med["app_cpu_per_s"] * 1000, med["base_cpu_per_s"] * 1000,
             med["app_cpu_per_s"] / med["base_cpu_per_s"], "<= 1.5x", med["app_cpu_per_s"] / med["base_cpu_per_s"] <= 1.5,
             spread["app_cpu_per_s"]),
            ("CPU per second of audio, vs bare SDL_mixer (ms)", med["app_cpu_per_s"] * 1000,
             med["bare_cpu_per_s"] * 1000, med["app_cpu_per_s"] / med["bare_cpu_per_s"], "<= 1.2x",
             med["app_cpu_per_s"] / med["bare_cpu_per_s"] <= 1.2, spread["bare_cpu_per_s"]),
            (f"  the same vs bare SDL_mixer waking {FRAME_WAKEUPS}/s (ms)", med["app_cpu_per_s"] * 1000,
             med["bare_wake_cpu_per_s"] * 1000, med["app_cpu_per_s"] / med["bare_wake_cpu_per_s"], "<= 1.2x",
             med["app_cpu_per_s"] / med["bare_wake_cpu_per_s"] <= 1.2, spread["bare_wake_cpu_per_s"]),
        ]
        if a.screen:
            rows += [
                ("CPU per s, player screen open and playing (ms)", med["screen_play_cpu_per_s"] * 1000,
                 med["base_cpu_per_s"] * 1000, med["screen_play_cpu_per_s"] / med["base_cpu_per_s"], "<= 1.5x",
                 med["screen_play_cpu_per_s"] / med["base_cpu_per_s"] <= 1.5, spread["screen_play_cpu_per_s"]),
            ]
            if "ffplay_cpu_per_s" in med:
                ratio = med["screen_play_cpu_per_s"] / med["ffplay_cpu_per_s"]
                rows.append(("  the same against ffplay -nodisp (ms)", med["screen_play_cpu_per_s"] * 1000,
                             med["ffplay_cpu_per_s"] * 1000, ratio, "<= 2x", ratio <= 2, spread["ffplay_cpu_per_s"]))
                ratio = med["phonics_play_cpu_per_s"] / med["ffplay_cpu_per_s"]
                rows.append(("  the phonics player (PlayPAudio), vs ffplay (ms)", med["phonics_play_cpu_per_s"] * 1000,
                             med["ffplay_cpu_per_s"] * 1000, ratio, "<= 2x", ratio <= 2, spread["phonics_play_cpu_per_s"]))
                ratio = med["screen_play_cpu_per_s"] / med["ffplay_startup_cpu_per_s"]
                rows.append(("  the same, ffplay's start-up included (ms)", med["screen_play_cpu_per_s"] * 1000,
                             med["ffplay_startup_cpu_per_s"] * 1000, ratio, "(information)", True,
                             spread["ffplay_startup_cpu_per_s"]))
            rows += [
                ("  the same screen, nothing playing (ms)", med["screen_idle_cpu_per_s"] * 1000,
                 med["base_cpu_per_s"] * 1000, med["screen_idle_cpu_per_s"] / med["base_cpu_per_s"], "(reference)",
                 True, spread["screen_idle_cpu_per_s"]),
            ]
        rows += [
            ("peak memory over start, 10-min track (MiB)", med["peak_over_start_mib"], track10_mib,
             med["peak_over_start_mib"] / track10_mib, "<= file + 8 MiB",
             med["peak_over_start_mib"] <= track10_mib + 8, spread["peak_over_start_mib"]),
        ]
        print(f"audio, {a.runs} runs, baseline decoder {decoder}; tap figures until the position moves "
              f"(handed to the mixer: cold {med['cold_playing_ms']:.1f} ms, cached {med['cached_playing_ms']:.1f} ms); "
              f"an empty wake-up of bare SDL_mixer's main thread costs "
              f"{(med['bare_wake_cpu_per_s'] - med['bare_cpu_per_s']) / FRAME_WAKEUPS * 1e6:.0f} us")
        print(f"{'figure':50} {'app':>10} {'baseline':>10} {'ratio':>7}  {'goal':16} {'ok':3} {'spread':>7}")
        for name, app, base, ratio, goal, ok, sp in rows:
            print(f"{name:50} {app:10.2f} {base:10.2f} {ratio:7.2f}  {goal:16} {'yes' if ok else 'NO':3} {sp:6.1f}%")
        if a.json:
            with open(a.json, "w") as f:
                figures = [{"figure": name, "app": app, "baseline": base, "ratio": ratio, "goal": goal, "met": ok,
                            "app_spread": sp} for name, app, base, ratio, goal, ok, sp in rows]
                json.dump({**raw, "figures": figures}, f, indent=1)
        missed = [name for name, _, _, _, _, ok, _ in rows if not ok]
    finally:
        if server:
            server.stop()
        shutil.rmtree(d, ignore_errors=True)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
