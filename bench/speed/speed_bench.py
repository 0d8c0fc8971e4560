#!/usr/bin/env python3
"""The playback speed's cost, each figure against a baseline measured in the same run.

  video  the book video player at 1.5x: vorn_driver (the real app, offscreen, software
         rendering, no sound device) signs in to a temporary school server and plays the
         60-second 640x360 lesson clip A1P1 with the device's stored speed 1.5 (the
         "playbackSpeed" file in its data folder); its CPU per second of playback, all
         threads, against Debian's mpv playing the same HTTPS URL with --speed=1.5 into a
         1280x720 window of SDL's offscreen driver on SDL's software renderer (the app's
         output path; bench/player/player_vs_mpv.py, whose functions this uses). Goal:
         at most 1.3x mpv's.
  audio  the unit audio players' path at 0.75x (SoundTouch on the mixer's music hook)
         against the same track at 1x (the mixer's own music stream): speed_audio plays a
         one-minute 128 kbit/s stereo MP3 on the SDL_mixer backend on SDL's dummy driver
         and reports the process's CPU share. Goal: at most 2x.

Runs alternate app and baseline; figures are medians, the spread half the range in per
cent of the median.

    python3 bench/speed/speed_bench.py [--build DIR] [--runs N] [--seconds S] [--json FILE]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "player"))
sys.path.insert(0, str(HERE.parent / "common"))
import player_vs_mpv as pm  # noqa: E402

REPO = HERE.parents[1]


def make_clip(out):
    pm.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-i",
            "sine=frequency=440", "-t", "60", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "400k",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", out])


def make_track(out):
    # Speech-like: a tone whose pitch and loudness move, in stereo at 44.1 kHz.
    pm.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "aevalsrc=0.4*sin(2*PI*(220+60*sin(2*PI*0.7*t))*t)*(0.6+0.4*sin(2*PI*3*t))|"
            "0.4*sin(2*PI*(230+50*sin(2*PI*0.5*t))*t)*(0.6+0.4*sin(2*PI*2.5*t)):s=44100:d=60",
            "-c:a", "libmp3lame", "-b:a", "128k", out])


def app_video_run(build, server, d, seconds, n):
    data = d / f"data{n}"
    data.mkdir(parents=True, exist_ok=True)
    (data / "playbackSpeed").write_text("1.5")
    marks, dump = pm.driver_run(build, server, d, n, ["wait-picture 30", "mark picture", f"sleep {seconds}",
                                                       "mark played"])
    video = dump["videos"][0] if dump.get("videos") else {}
    if not video.get("playing") or video.get("speed") != 1.5:
        sys.exit(f"speed_bench: the app is not playing the clip at 1.5x: {video}")
    f, e = marks["picture"], marks["played"]
    return (e["cpu"] - f["cpu"]) / (e["t"] - f["t"])


def audio_run(build, track, speed, seconds):
    out = pm.run([pm.find_binary(build, "speed_audio"), track, str(speed), str(seconds)],
                 env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
    r = json.loads(out.strip().splitlines()[-1])
    if abs(r["clip_s"] - r["play_s"] * speed) > 0.15 * r["play_s"] * speed:
        sys.exit(f"speed_audio did not play at {speed}x: {r}")
    return r["cpu_share"]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", type=Path, default=REPO / "build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=10, help="seconds of playback measured per run")
    ap.add_argument("--json", type=Path)
    args = ap.parse_args()
    if not shutil.which("mpv"):
        sys.exit("speed_bench: Debian's mpv is not installed (bash scripts/setup.sh)")
    build = args.build.resolve()
    apps, mpvs, slow, normal = [], [], [], []
    with tempfile.TemporaryDirectory(prefix="vorn-speed-bench-") as tmp:
        d = Path(tmp)
        make_clip(d / "lesson60.mp4")
        make_track(d / "track.mp3")
        server = pm.Server(build, d / "server", d / "lesson60.mp4")
        try:
            for n in range(args.runs):
                apps.append(app_video_run(build, server, d / "server", args.seconds, n))
                mpvs.append(pm.mpv_run(server, d / "server", args.seconds, shown=True, extra=["--speed=1.5"])["cpu_per_s"])
                normal.append(audio_run(build, d / "track.mp3", 1.0, args.seconds))
                slow.append(audio_run(build, d / "track.mp3", 0.75, args.seconds))
                print(f"[speed] run {n + 1}/{args.runs}: video at 1.5x app {apps[-1] * 100:.1f} % mpv "
                      f"{mpvs[-1] * 100:.1f} %; audio 0.75x {slow[-1] * 100:.2f} % 1x {normal[-1] * 100:.2f} %",
                      flush=True)
        finally:
            server.stop()

    rows = []
    a, sa = pm.med([v * 100 for v in apps])
    b, sb = pm.med([v * 100 for v in mpvs])
    rows.append(("book video player at 1.5x: CPU per second of playback (% of a core), against mpv --speed=1.5 "
                 "showing the clip offscreen", a, sa, b, sb, a / b, f"{a / b:.2f}x <= 1.3x", a / b <= 1.3))
    a, sa = pm.med([v * 100 for v in slow])
    b, sb = pm.med([v * 100 for v in normal])
    rows.append(("audio track at 0.75x (time-stretched): CPU share (% of a core), against the same track at 1x",
                 a, sa, b, sb, a / b, f"{a / b:.2f}x <= 2x", a / b <= 2))
    print()
    print("| figure | app | spread | baseline | spread | ratio | goal | met |")
    print("|---|---|---|---|---|---|---|---|")
    for name, a, sa, b, sb, ratio, goal, met in rows:
        print(f"| {name} | {a:.2f} | {sa:.0f} % | {b:.2f} | {sb:.0f} % | {ratio:.2f} | {goal} | "
              f"{'yes' if met else 'NO'} |")
    if args.json:
        args.json.write_text(json.dumps({"video_app": apps, "video_mpv": mpvs, "audio_slow": slow, "audio_normal": normal,
                                         "figures": [dict(zip(["figure", "app", "app_spread", "baseline",
                                                               "baseline_spread", "ratio", "goal", "met"], r))
                                                     for r in rows]}, indent=2))
    return 0 if all(r[-1] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
