#!/usr/bin/env python3
"""The book video player against the mpv command-line player, side by side in one run.

A temporary school server (vorn_server with a fresh demo database and a CA of its own)
serves a 60-second clip in the lessons' format (1280x720 H.264 at 25 pictures a second and
about 300 kbit/s, AAC sound, made with ffmpeg for the run) as the 20 lesson clips A1P1 to
A1P20, and a ten-minute clip as A2P1. Each run then measures, app and baseline alternating:

  app       vorn_driver (the real app, offscreen, software rendering, no sound device)
            signs in, opens book A unit A1 and taps page 1; `mark` lines time the tap to
            the first video picture on screen, then the playback. The unit page gets the
            video libraries ready as it shows, as the app does; the student looks at it
            1.5 s before the tap.
  baseline  Debian's mpv (the same libmpv), software decoding with the app's decoder
            thread (--vd-lavc-threads=1) and without the built-in scripts the app leaves
            off, --ao=null, started on the same HTTPS URL with the same CA, twice:
            with --vo=null, whose "first video frame" line (verbose cplayer output) ends
            the first figure; and showing the clip in a 1280x720 window of SDL's
            offscreen driver with SDL's software renderer (--vo=sdl --sdl-sw), the
            output path the app draws on, whose /proc CPU time gives the CPU figure.

Figures (medians of the runs; the spread is half the range in per cent of the median):

  first frame   tap on the page -> first frame on screen, against mpv's launch -> first
                frame (goal <= 1.2x)
  CPU           CPU seconds per second of playback with the player screen open, all
                threads, against decoding alone (ffmpeg -benchmark with two threads,
                sound and picture, the same file: CPU seconds per second of the clip;
                goal <= 3x), against mpv showing the same clip offscreen (goal: below
                it); against mpv showing nothing (--vo=null) as information: a null
                output neither converts nor draws a picture
  peak memory   the app's peak resident memory after playing, against the bare app: the
                same run with no libmpv to open (--video-library names none), which
                shows the same screens, the player's among them, without a clip
                (goal <= bare + 40 MiB). The peaks on the book list and on the unit page
                (video libraries loaded by then) are printed beside it. As information,
                the same for a ten-minute clip at about 360 kbit/s (unit A2, page 1,
                made with ffmpeg for the run): what the player reads ahead and keeps
                behind.
  playlist      the 20 clips of unit A1 in a row (loop all, the next button after a
                second of each clip's pictures): the peak after the last against the
                peak after the first (goal <= +10 MiB), against mpv playing the same 20
                addresses for about as long each in its offscreen window (in fewer
                runs: see --playlist-runs).

    python3 bench/player/player_vs_mpv.py [--build DIR] [--runs N] [--seconds S] [--json FILE]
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
import threading
import time
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from driver_marks import driver_marks  # noqa: E402
from local_ca import make_local_ca  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
KEY = "89abcdef0123456789abcdef01234567"
PASSWORD = "Bench-pass1"
CLK_TCK = os.sysconf("SC_CLK_TCK")


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.exit(f"player_vs_mpv: {' '.join(map(str, cmd[:3]))} failed:\n{r.stdout[-800:]}{r.stderr[-800:]}")
    return r.stdout


class Server:
    def __init__(self, build, d, clip, long_clip=None, clips=20):
        self.d = d
        d.mkdir(parents=True)
        make_local_ca(d, "Vorn Bench Root")
        (d / "shared_key").write_text(KEY + "\n")
        (d / "content" / "mp4").mkdir(parents=True)
        shutil.copyfile(clip, d / "content" / "mp4" / "A1P1.mp4")
        for page in range(2, clips + 1):
            os.link(d / "content" / "mp4" / "A1P1.mp4", d / "content" / "mp4" / f"A1P{page}.mp4")
        if long_clip:
            shutil.copyfile(long_clip, d / "content" / "mp4" / "A2P1.mp4")
        conf = d / "server.conf"
        conf.write_text("port = 0\ncert_file = server.pem\nkey_file = server.key\nshared_key_file = shared_key\n"
                        "database = vorn.db\ncontent_dir = content\nlog_file = server.log\n"
                        "argon2_time_cost = 1\nargon2_memory_kib = 1024\n")
        admin = find_binary(build, "vorn_admin")
        run([admin, "--config", conf, "init"])
        run([admin, "--config", conf, "seed-demo", "--password", PASSWORD, "--accounts-out", d / "accounts.txt"])
        self.proc = subprocess.Popen([find_binary(build, "vorn_server"), "--config", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.port = 0
        for _ in range(500):
            log = (d / "server.log").read_text() if (d / "server.log").exists() else ""
            m = re.search(r"listening on https://127\.0\.0\.1:([0-9]+)", log)
            if m:
                self.port = int(m.group(1))
                break
            time.sleep(0.01)
        if not self.port:
            self.stop()
            sys.exit("player_vs_mpv: the school server did not start")
        self.url = f"https://127.0.0.1:{self.port}"

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def find_binary(build, name):
    for p in [build / "bin" / name, build / name]:
        if p.exists():
            return p
    found = list(build.rglob(name))
    if not found:
        sys.exit(f"player_vs_mpv: {name} is not built in {build}")
    return found[0]


def make_lesson_clip(out):
    """A minute in the lessons' format (their addresses say "720p300k1"): 1280x720 H.264
    at 25 pictures a second and about 300 kbit/s, AAC sound, index at the front."""
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
         "sine=frequency=440", "-t", "60", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "300k", "-maxrate",
         "300k", "-bufsize", "600k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart",
         out])


# What a player on a software renderer does to each picture beyond decoding it: scaled to
# the size the book video player shows it at in a 1280x720 window (939x528; 940 here, since
# libswscale takes its fast paths only at even widths, which favours the anchor) and
# converted to the window's pixel format, bilinear as the app's scaler.
SCALE_TO_SHOWN = "scale=940:528:flags=bilinear,format=bgr0"


def decode_run(clip, seconds_of_clip, vf=None):
    """Decoding alone: ffmpeg with two decoder threads decodes picture and sound of the clip
    as fast as it can and throws them away; its CPU seconds per second of the clip. With
    `vf`, each picture also goes through that filter (one filter thread) before it goes."""
    before = os.times()
    filters = ["-filter_threads", "1", "-vf", vf] if vf else []
    run(["ffmpeg", "-v", "error", "-nostdin", "-benchmark", "-threads", "2", "-i", clip, *filters, "-f", "null", "-"])
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return {"cpu_per_s": cpu / seconds_of_clip}


def make_long_clip(out):
    """Ten minutes of a busy 640x360 picture at about 300 + 64 kbit/s, as long and as dense
    as a real lesson: what the player reads ahead and keeps behind shows in its memory."""
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i",
         "sine=frequency=440", "-t", "600", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "300k", "-maxrate",
         "300k", "-bufsize", "600k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", out])


def driver_run(build, server, d, n, after_tap, extra=(), page=1, unit=1):
    script = "\n".join([
        "tap-bound showLanguage", "tap-bound selectLanguage cn",
        "tap inputUid", "type demo", "tap inputPwd", f"type {PASSWORD}", "tap-bound submitLogin",
        "wait-scene SelectA 30", "sleep 0.6", "mark books", f"tap-bound startSelectB {unit}", "wait-scene SelectB 10",
        "sleep 1.5", "mark page", f"tap-bound startVideo {page}", *after_tap, "dump " + str(d / f"dump{n}.json"), ""])
    driver = find_binary(build, "vorn_driver")
    wrap = os.environ.get("VORN_BENCH_WRAP", "").split()
    r = subprocess.run(wrap + [str(driver), "--api-host", server.url, "--shared-key", KEY, "--extra-ca", d / "ca.pem",
                        "--data-dir", d / f"data{n}", *extra, "-"], input=script, capture_output=True, text=True,
                       timeout=120, env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
    if r.returncode != 0:
        sys.exit(f"player_vs_mpv: the driver failed ({r.returncode}):\n{r.stderr[-1500:]}")
    dump = json.loads((d / f"dump{n}.json").read_text())
    return driver_marks(r.stdout), dump


def app_run(build, server, d, seconds, n):
    # `run`: the host's own loop, frames only when the app asks for them, as the app runs.
    marks, dump = driver_run(build, server, d, n, ["wait-picture 30", "mark picture", f"run {seconds}",
                                                   "mark played"])
    video = dump["videos"][0] if dump.get("videos") else {}
    if not video.get("playing") or video.get("url") != server.url + "/content/mp4/A1P1.mp4":
        sys.exit(f"player_vs_mpv: the app is not playing the clip: {video}")
    b, p, f, e = marks["books"], marks["page"], marks["picture"], marks["played"]
    return {
        "first_frame_ms": (f["t"] - p["t"]) * 1000,
        "cpu_per_s": (e["cpu"] - f["cpu"]) / (e["t"] - f["t"]),
        "frames_per_s": (e.get("frames", 0) - f.get("frames", 0)) / (e["t"] - f["t"]),
        "peak_mib": e["peakKiB"] / 1024,
        "books_peak_mib": b["peakKiB"] / 1024,
        "page_peak_mib": p["peakKiB"] / 1024,
        "mem_kib": e.get("memKiB", {}),
    }


def long_run(build, server, d, seconds, n):
    """The ten-minute clip (unit A2, page 1): peak memory after `seconds` of playback."""
    marks, dump = driver_run(build, server, d, f"long{n}", ["wait-picture 30", f"sleep {seconds}", "mark played"],
                             unit=2)
    video = dump["videos"][0] if dump.get("videos") else {}
    if not video.get("playing") or video.get("url") != server.url + "/content/mp4/A2P1.mp4":
        sys.exit(f"player_vs_mpv: the app is not playing the long clip: {video}")
    return {"peak_mib": marks["played"]["peakKiB"] / 1024}


PLAYLIST_PAGES = list(range(1, 21))


def app_playlist_run(build, server, d, dwell, n):
    """Loop all, then the next button 19 times: 20 clips in a row, each shown for `dwell`
    seconds after its first picture. The peaks after the first clip and after the last."""
    steps = ["wait-picture 30", "tap-bound LoopButtonEvent", "tap-bound LoopButtonEvent", f"sleep {dwell}",
             "mark first"]
    for _ in range(19):
        steps += ["tap-bound NextVideoButtonEvent", "wait-picture 30", f"sleep {dwell}"]
    steps += ["mark last"]
    marks, dump = driver_run(build, server, d, f"list{n}", steps)
    video = dump["videos"][0] if dump.get("videos") else {}
    if not video.get("playing") or video.get("url") != server.url + "/content/mp4/A1P20.mp4":
        sys.exit(f"player_vs_mpv: the app did not play the unit through to its 20th clip: {video}")
    return {"first_mib": marks["first"]["peakKiB"] / 1024, "last_mib": marks["last"]["peakKiB"] / 1024}


def mpv_playlist_run(server, d, dwell):
    """mpv showing the same 20 addresses in a row in its offscreen window, `dwell` seconds
    of each (--end), the peak when the second clip opens and after the last."""
    urls = [f"{server.url}/content/mp4/A1P{p}.mp4" for p in PLAYLIST_PAGES]
    cmd = ["mpv", "--no-config", *MPV_SHOWN, *MPV_DECODING, f"--tls-ca-file={d / 'ca.pem'}", "--keep-open=yes",
           f"--end={dwell + 0.3:g}", "--msg-level=all=warn,cplayer=v,vo=v", "--term-status-msg=", *urls]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1, env=MPV_ENV)
    first = last = None
    opened = shown = 0
    try:
        deadline = time.monotonic() + 120
        for line in proc.stdout:
            if "first video frame after restart shown" in line:
                shown += 1
                if shown == len(urls):
                    time.sleep(dwell)
                    last = proc_peak_mib(proc.pid)
                    break
            elif line.startswith("Playing: ") or "] Playing: " in line:
                opened += 1
                if opened == 2:
                    first = proc_peak_mib(proc.pid)
            if time.monotonic() > deadline:
                break
    finally:
        proc.kill()
        proc.wait()
    if first is None or last is None:
        sys.exit(f"player_vs_mpv: mpv did not play the 20 clips ({opened} opened, {shown} shown)")
    return {"first_mib": first, "last_mib": last}


def bare_run(build, server, d, seconds, n):
    """The same app and screens without a video library: the player shows, no clip plays."""
    marks, dump = driver_run(build, server, d, f"bare{n}", ["wait-scene MoviePlayer/Scenes/VideoPlayer 10",
                                                           f"sleep {seconds}", "mark shown"],
                             ["--video-library", "libvorn-bench-no-video.so"])
    if dump.get("scene") != "MoviePlayer/Scenes/VideoPlayer" or any(v.get("playing") for v in dump.get("videos", [])):
        sys.exit(f"player_vs_mpv: the bare run is not on an idle player screen: {dump.get('scene')}")
    return {"peak_mib": marks["shown"]["peakKiB"] / 1024, "mem_kib": marks["shown"].get("memKiB", {})}


def proc_cpu(pid):
    with open(f"/proc/{pid}/stat") as s:
        fields = s.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime + stime


def proc_peak_mib(pid):
    with open(f"/proc/{pid}/status") as s:
        for line in s:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return -1


# The decoding options the app gives libmpv (software decoding, one decoder thread, no
# built-in scripts), and mpv's output on SDL's software renderer in a 1280x720 window of
# SDL's offscreen driver, the output path the app draws on.
MPV_DECODING = ["--ao=null", "--hwdec=no", "--vd-lavc-threads=1", "--ytdl=no", "--osc=no", "--load-stats-overlay=no",
                "--load-osd-console=no", "--load-auto-profiles=no", "--input-default-bindings=no", "--tls-verify=yes"]
MPV_SHOWN = ["--vo=sdl", "--sdl-sw", "--sdl-vsync=no", "--geometry=1280x720"]
MPV_ENV = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_RENDER_DRIVER="software", SDL_FRAMEBUFFER_ACCELERATION="0")


def mpv_run(server, d, seconds, shown, extra=()):
    out = MPV_SHOWN if shown else ["--vo=null"]
    cmd = ["mpv", "--no-config", *out, *MPV_DECODING, f"--tls-ca-file={d / 'ca.pem'}", "--keep-open=yes",
           "--msg-level=all=warn,cplayer=v,vo=v", "--term-status-msg=", *extra, server.url + "/content/mp4/A1P1.mp4"]
    env = MPV_ENV
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1, env=env)
    first = None
    lines = []
    for line in proc.stdout:
        lines.append(line)
        if "first video frame after restart shown" in line:
            first = time.monotonic()
            break
    if first is None:
        proc.kill()
        sys.exit("player_vs_mpv: mpv showed no frame:\n" + "".join(lines[-20:]))
    if shown and not any("[vo/sdl] Using software" in l for l in lines):
        proc.kill()
        sys.exit("player_vs_mpv: mpv's SDL output is not on SDL's software renderer:\n" + "".join(lines[-20:]))
    # Keep reading its output so that it never blocks on a full pipe.
    threading.Thread(target=lambda: [None for _ in proc.stdout], daemon=True).start()
    cpu0, t0 = proc_cpu(proc.pid), time.monotonic()
    time.sleep(seconds)
    cpu1, t1 = proc_cpu(proc.pid), time.monotonic()
    peak = proc_peak_mib(proc.pid)
    proc.terminate()
    proc.wait()
    return {"first_frame_ms": (first - start) * 1000, "cpu_per_s": (cpu1 - cpu0) / (t1 - t0), "peak_mib": peak}


def med(values):
    m = statistics.median(values)
    spread = (max(values) - min(values)) / 2 / m * 100 if m else 0
    return m, spread


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", type=Path, default=REPO / "build", help="build folder with bin/ (default build)")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=10, help="seconds of playback measured per run")
    ap.add_argument("--playlist-runs", type=int, default=2, help="runs of the 20-clip playlist (default 2)")
    ap.add_argument("--dwell", type=float, default=1.0, help="seconds of each clip of the playlist (default 1)")
    ap.add_argument("--json", type=Path, help="write the raw runs and the figures here")
    args = ap.parse_args()
    if not shutil.which("mpv"):
        sys.exit("player_vs_mpv: Debian's mpv is not installed (bash scripts/setup.sh)")

    with tempfile.TemporaryDirectory(prefix="vorn-player-bench-") as tmp:
        d = Path(tmp)
        make_lesson_clip(d / "lesson60.mp4")
        make_long_clip(d / "lesson600.mp4")
        server = Server(args.build.resolve(), d / "server", d / "lesson60.mp4", d / "lesson600.mp4")
        apps, bares, longs, mpvs, shows, decodes, lists, mpv_lists = [], [], [], [], [], [], [], []
        scaled = []
        try:
            for n in range(args.runs):
                decodes.append(decode_run(d / "lesson60.mp4", 60.0))
                scaled.append(decode_run(d / "lesson60.mp4", 60.0, SCALE_TO_SHOWN))
                apps.append(app_run(args.build.resolve(), server, d / "server", args.seconds, n))
                bares.append(bare_run(args.build.resolve(), server, d / "server", min(args.seconds, 3), n))
                longs.append(long_run(args.build.resolve(), server, d / "server", args.seconds, n))
                mpvs.append(mpv_run(server, d / "server", args.seconds, shown=False))
                shows.append(mpv_run(server, d / "server", args.seconds, shown=True))
                print(f"[player] run {n + 1}/{args.runs}: app {apps[-1]['first_frame_ms']:.0f} ms, "
                      f"{apps[-1]['cpu_per_s'] * 100:.1f} % CPU, {apps[-1]['frames_per_s']:.0f} frames/s; mpv {mpvs[-1]['first_frame_ms']:.0f} ms, "
                      f"{mpvs[-1]['cpu_per_s'] * 100:.1f} % CPU (null output), "
                      f"{shows[-1]['cpu_per_s'] * 100:.1f} % CPU (offscreen output); decoding alone "
                      f"{decodes[-1]['cpu_per_s'] * 100:.1f} %", flush=True)
            for n in range(args.playlist_runs):
                lists.append(app_playlist_run(args.build.resolve(), server, d / "server", args.dwell, n))
                mpv_lists.append(mpv_playlist_run(server, d / "server", args.dwell))
                print(f"[player] playlist {n + 1}/{args.playlist_runs}: app {lists[-1]['first_mib']:.0f} -> "
                      f"{lists[-1]['last_mib']:.0f} MiB; mpv {mpv_lists[-1]['first_mib']:.0f} -> "
                      f"{mpv_lists[-1]['last_mib']:.0f} MiB", flush=True)
        finally:
            server.stop()

    rows = []
    a, sa = med([r["first_frame_ms"] for r in apps])
    b, sb = med([r["first_frame_ms"] for r in mpvs])
    rows.append(("tap on a page -> first frame (ms)", a, sa, b, sb, a / b, f"{a / b:.2f}x <= 1.2x", a / b <= 1.2))
    a, sa = med([r["cpu_per_s"] * 100 for r in apps])
    b, sb = med([r["cpu_per_s"] * 100 for r in decodes])
    rows.append(("CPU per second of playback (% of a core), against decoding alone (ffmpeg, 2 threads)", a, sa, b,
                 sb, a / b, f"{a / b:.2f}x <= 3x", a / b <= 3))
    b, sb = med([r["cpu_per_s"] * 100 for r in scaled])
    rows.append(("CPU per second of playback (% of a core), against ffmpeg decoding and scaling each picture to "
                 "the size and format shown", a, sa, b, sb, a / b, "information", None))
    b, sb = med([r["cpu_per_s"] * 100 for r in shows])
    rows.append(("CPU per second of playback (% of a core), against mpv showing the clip offscreen", a, sa, b, sb,
                 a / b, f"{a / b:.2f}x < 1x", a / b < 1))
    b, sb = med([r["cpu_per_s"] * 100 for r in mpvs])
    rows.append(("CPU per second of playback (% of a core), against mpv showing nothing (--vo=null)", a, sa, b, sb,
                 a / b, "information", None))
    a, sa = med([r["peak_mib"] for r in apps])
    b, sb = med([r["peak_mib"] for r in bares])
    rows.append(("peak memory while playing (MiB), against the bare app on the same screens", a, sa, b, sb, a / b,
                 f"+{a - b:.0f} MiB <= +40 MiB", a - b <= 40))
    a, sa = med([r["peak_mib"] for r in longs])
    rows.append(("peak memory while playing a ten-minute clip (MiB), against the bare app", a, sa, b, sb, a / b,
                 f"+{a - b:.0f} MiB (information)", None))
    # What the video library costs the machine privately, from the driver's own smaps
    # rollup at the same marks (memory now, not the peak): resident memory (RSS) also
    # counts the libraries' file pages, clean pages of the page cache that every process
    # mapping these libraries shares and the kernel may drop and read again; many are
    # mapped only because the kernel maps the cached pages around each one touched
    # (fault-around).
    def mem(runs, *keys):
        return med([sum(r["mem_kib"].get(k, 0) for k in keys) / 1024 for r in runs])
    if all(r["mem_kib"] for r in apps + bares):
        a, sa = mem(apps, "Private_Clean", "Private_Dirty")
        b, sb = mem(bares, "Private_Clean", "Private_Dirty")
        # USS moves with the machine: the same library pages are the process's own while no
        # other process maps them and shared as soon as one does.
        rows.append(("memory the process alone holds while playing, USS = Private_Clean + Private_Dirty (MiB), "
                     "against the bare app", a, sa, b, sb, a / b, f"+{a - b:.0f} MiB (information)", None))
        # What only this process holds and the kernel cannot drop: the goal is on this one.
        a, sa = mem(apps, "Private_Dirty")
        b, sb = mem(bares, "Private_Dirty")
        rows.append(("of it written by the process, Private_Dirty: heap, stacks, relocated library data (MiB), "
                     "against the bare app", a, sa, b, sb, a / b, f"+{a - b:.0f} MiB <= +40 MiB", a - b <= 40))
        a, sa = mem(apps, "Pss")
        b, sb = mem(bares, "Pss")
        rows.append(("proportional share while playing, PSS (MiB), against the bare app", a, sa, b, sb, a / b,
                     f"+{a - b:.0f} MiB (information)", None))
        a, sa = mem(apps, "Rss")
        b, sb = mem(apps, "Anonymous")
        rows.append(("resident while playing, RSS (MiB), against its anonymous part (the difference: file pages)", a,
                     sa, b, sb, a / b, f"{a - b:.0f} MiB of file pages (information)", None))
    if lists:
        a, sa = med([r["last_mib"] for r in lists])
        b, sb = med([r["first_mib"] for r in lists])
        ma, _ = med([r["last_mib"] for r in mpv_lists])
        mb, _ = med([r["first_mib"] for r in mpv_lists])
        rows.append(("peak memory after the 20th clip in a row (MiB), against the peak after the first", a, sa, b, sb,
                     a / b, f"+{a - b:.1f} MiB <= +10 MiB (mpv: +{ma - mb:.1f} MiB, {mb:.0f} -> {ma:.0f})",
                     a - b <= 10))
    m, sm = med([r["peak_mib"] for r in mpvs])
    pg, spg = med([r["page_peak_mib"] for r in apps])
    bk, sbk = med([r["books_peak_mib"] for r in apps])

    print()
    print(f"| figure | app | spread | baseline | spread | ratio | goal | met |")
    print(f"|---|---|---|---|---|---|---|---|")
    for name, a, sa, b, sb, ratio, goal, met in rows:
        verdict = "-" if met is None else "yes" if met else "NO"
        print(f"| {name} | {a:.1f} | {sa:.0f} % | {b:.1f} | {sb:.0f} % | {ratio:.2f} | {goal} | {verdict} |")
    print(f"\n(mpv's own peak memory playing the clip: {m:.0f} MiB, spread {sm:.0f} %; the app's peak on the book "
          f"list: {bk:.0f} MiB, on the unit page with the video libraries loaded: {pg:.0f} MiB; {args.runs} runs of "
          f"{args.seconds:g} s of playback)")
    if args.json:
        args.json.write_text(json.dumps({"app": apps, "bare": bares, "long": longs, "mpv": mpvs, "mpv_shown": shows,
                                         "decode": decodes, "decode_scaled": scaled, "playlist": lists, "mpv_playlist": mpv_lists,
                                         "figures": [dict(zip(["figure", "app", "app_spread", "baseline",
                                                               "baseline_spread", "ratio", "goal", "met"], r))
                                                     for r in rows]}, indent=2))
    return 0 if all(r[-1] is not False for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
