#!/usr/bin/env python3
"""Generates the demo content of the school server: short lesson clips, songs and
everyday-English clips (ffmpeg: a coloured picture with the clip's code written on it and
a tone), spoken MP3 tracks of the advance and phonics units (espeak-ng + lame) and the
app's download page.

Files land under OUT (default <repo>/var/content) in the folders the server serves under
/content/:

  mp4/A1P1.mp4 ... mp4/F5P20.mp4          lesson clips (video base + code + ".mp4")
  mp4/advance/B3/u9-12.mp3               advance tracks (video base + "advance/B..")
  phonics/B1/u19-4.mp3                   phonics tracks (phonics base + "phonics/B..")
  zuppysongs/A01.mp4 ...                 songs (list base + "zuppysongs/")
  zarozivevodada/101.mp4 ... 619.mp4     everyday English (list base + "zarozivevodada/")
  download/index.html                    the app's download page
  bench/lesson60.mp4                     a 60-second 640x360 lesson clip for the video benchmark

Generation is cached: a file that exists is kept unless the generator's recipe changed
(stamp file .recipe) or --force is given. Each file is written to a temporary name and
renamed, so an interrupted run leaves no half-written file. Standard library only.
"""

import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# Bump when the look or the encoding of any file changes: every file is then made again.
RECIPE = "1"

BOOKS = "ABCDEF"
CLIP_SECONDS = 4
SONG_SECONDS = 6
EFL_SECONDS = 5
SIZE = "320x180"
FPS = 15
# The video benchmark's clip: a lesson clip as long and as large as a real one.
BENCH_SECONDS = 60
BENCH_SIZE = "640x360"
BENCH_FPS = 25

# Tracks per advance book and unit button (the advance player's track table).
ADVANCE_TRACKS = {
    1: {1: 6, 2: 6, 3: 6, 4: 6, 5: 7, 6: 1},
    2: {1: 6, 2: 6, 3: 6, 4: 6, 5: 6, 6: 6},
    3: {1: 5, 2: 5, 3: 5, 4: 1, 5: 6, 6: 5, 7: 5, 8: 1, 9: 19},
    4: {1: 6, 2: 6, 3: 6, 4: 1, 5: 6, 6: 5, 7: 6, 8: 1, 9: 18},
    5: {1: 6, 2: 6, 3: 6, 4: 1, 5: 6, 6: 6, 7: 6, 8: 1, 9: 18},
    6: {1: 5, 2: 5, 3: 6, 4: 6, 5: 6, 6: 6, 7: 19},
}
PHONICS_BOOKS = 4          # books the phonics menu opens
PHONICS_UNITS = 18         # units 1-18 have 5 tracks, the reviews 19 and 20 have 4
SONGS = {"A": 14, "B": 13, "C": 12, "D": 13, "E": 12, "F": 12}
EFL_CATEGORIES = 6
EFL_MAX_VIDEOS = 19        # the list screen shows at most 19; make every slot playable

COLOURS = ["0x2a6f97", "0x6a4c93", "0x1b998b", "0xc05746", "0x3d5a80", "0x8f2d56"]


def video_jobs():
    jobs = []
    for b, letter in enumerate(BOOKS):
        for unit in range(1, 6):
            for page in range(1, 21):
                code = f"{letter}{unit}P{page}"
                jobs.append(("video", f"mp4/{code}.mp4",
                             dict(title=code, subtitle=f"Book {letter} unit {letter}{unit} page {page}",
                                  colour=COLOURS[b], seconds=CLIP_SECONDS, tone=330 + 20 * page)))
    for b, (letter, count) in enumerate(SONGS.items()):
        for k in range(1, count + 1):
            name = f"{letter}{k:02d}"
            jobs.append(("video", f"zuppysongs/{name}.mp4",
                         dict(title=name, subtitle=f"Song {k} of book {letter}", colour=COLOURS[b],
                              seconds=SONG_SECONDS, tone=440 + 30 * k)))
    for n in range(1, EFL_CATEGORIES + 1):
        for i in range(1, EFL_MAX_VIDEOS + 1):
            name = f"{n}{i:02d}"
            jobs.append(("video", f"zarozivevodada/{name}.mp4",
                         dict(title=name, subtitle=f"Everyday English {n}-{i}", colour=COLOURS[n - 1],
                              seconds=EFL_SECONDS, tone=500 + 25 * i)))
    return jobs


def bench_jobs():
    return [("video", "bench/lesson60.mp4",
             dict(title="A1P1", subtitle="Benchmark clip, 60 seconds", colour=COLOURS[0], seconds=BENCH_SECONDS,
                  tone=440, size=BENCH_SIZE, fps=BENCH_FPS))]


def audio_jobs():
    jobs = []
    for book, units in ADVANCE_TRACKS.items():
        for unit, count in units.items():
            for k in range(1, count + 1):
                jobs.append(("audio", f"mp4/advance/B{book}/u{unit}-{k}.mp3",
                             dict(text=f"Advance book {book}, unit {unit}, track {k}.")))
    for book in range(1, PHONICS_BOOKS + 1):
        for unit in range(1, PHONICS_UNITS + 3):
            review = unit > PHONICS_UNITS
            for k in range(1, (4 if review else 5) + 1):
                what = f"review {unit - PHONICS_UNITS}" if review else f"unit {unit}"
                jobs.append(("audio", f"phonics/B{book}/u{unit}-{k}.mp3",
                             dict(text=f"Phonics book {book}, {what}, track {k}.")))
    return jobs


def all_jobs(kinds):
    jobs = []
    if "video" in kinds:
        jobs += video_jobs()
    if "audio" in kinds:
        jobs += audio_jobs()
    if "page" in kinds:
        jobs.append(("page", "download/index.html", {}))
    if "bench" in kinds:
        jobs += bench_jobs()
    return jobs


def find_font():
    try:
        out = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans:bold"], capture_output=True, text=True,
                             check=True).stdout.strip()
        if out and Path(out).exists():
            return out
    except (OSError, subprocess.CalledProcessError):
        pass
    for p in ["/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"]:
        if Path(p).exists():
            return p
    sys.exit("generate_content: no font for ffmpeg's drawtext (install fonts-dejavu-core)")


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, **kw)
    if r.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed: {r.stderr.decode(errors='replace')[-400:]}")


def make_video(tmp, font, title, subtitle, colour, seconds, tone, size=SIZE, fps=FPS):
    width = int(size.split("x")[0])
    k = width / 320  # text and marks scale with the picture

    def text(t, fontsize, y, colour_="white"):
        t = t.replace("\\", "\\\\").replace(":", "\\:").replace("'", "\\'")
        return (f"drawtext=fontfile={font}:text='{t}':fontsize={round(fontsize * k)}:fontcolor={colour_}"
                f":x=(w-text_w)/2:y={round(y * k)}")
    vf = ",".join([
        text(title, 56, 36),
        text(subtitle, 15, 106, "white@0.85"),
        f"drawtext=fontfile={font}:text='%{{pts\\:hms}}':fontsize={round(14 * k)}:fontcolor=yellow:x=(w-text_w)/2"
        f":y={round(136 * k)}",
        f"drawbox=x='mod(t*{round(80 * k)},{width})':y={round(168 * k)}:w={round(20 * k)}:h={round(6 * k)}"
        ":color=yellow:t=fill",
    ])
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
         "-f", "lavfi", "-i", f"color=c={colour}:size={size}:rate={fps}:duration={seconds}",
         "-f", "lavfi", "-i", f"sine=frequency={tone}:sample_rate=22050:duration={seconds}",
         "-vf", vf, "-c:v", "libx264", "-preset", "veryfast", "-crf", "30", "-g", str(fps),
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k", "-ac", "1",
         "-movflags", "+faststart", "-shortest", "-f", "mp4", str(tmp)])


def make_audio(tmp, text):
    speech = subprocess.run(["espeak-ng", "-s", "150", "--stdout", text], capture_output=True)
    if speech.returncode != 0 or not speech.stdout:
        raise RuntimeError(f"espeak-ng failed: {speech.stderr.decode(errors='replace')[-300:]}")
    run(["lame", "--quiet", "-b", "32", "-", str(tmp)], input=speech.stdout)


def make_page(tmp):
    tmp.write_text("""<!doctype html>
<html lang="zh"><head><meta charset="utf-8"><title>Vorn</title></head>
<body><h1>Vorn</h1><p>本地演示服务器：应用程序的下载页。</p><p>本地示範伺服器：應用程式的下載頁。</p></body></html>
""", encoding="utf-8")


def main():
    here = Path(__file__).resolve()
    repo = here.parents[2]
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", type=Path, default=repo / "var" / "content", help="content folder (default var/content)")
    ap.add_argument("--jobs", type=int, default=max(1, min(6, os.cpu_count() or 1)), help="parallel jobs (default up to 6)")
    ap.add_argument("--only", default="video,audio,page,bench", help="kinds to make: video,audio,page,bench")
    ap.add_argument("--force", action="store_true", help="make every file again")
    ap.add_argument("--list", action="store_true", help="print the files (relative paths) and stop")
    ap.add_argument("--limit", type=int, default=0, help="make at most N missing files (for trials)")
    args = ap.parse_args()

    kinds = set(k.strip() for k in args.only.split(",") if k.strip())
    jobs = all_jobs(kinds)
    if args.list:
        for _, rel, _ in jobs:
            print(rel)
        return 0

    videos = bool(kinds & {"video", "bench"})
    for tool in (["ffmpeg"] if videos else []) + (["espeak-ng", "lame"] if "audio" in kinds else []):
        if not shutil.which(tool):
            sys.exit(f"generate_content: {tool} is not installed")
    font = find_font() if videos else None

    out = args.out
    out.mkdir(parents=True, exist_ok=True)
    stamp = out / ".recipe"
    recipe = hashlib.sha256((RECIPE + SIZE + str(FPS)).encode()).hexdigest()[:16]
    stale = args.force or not stamp.exists() or stamp.read_text().strip() != recipe
    todo = [j for j in jobs if stale or not (out / j[1]).exists()]
    if args.limit:
        todo = todo[:args.limit]
    if not todo:
        print(f"[content] {len(jobs)} files up to date in {out}")
        return 0

    print(f"[content] making {len(todo)} of {len(jobs)} files in {out} with {args.jobs} jobs", flush=True)
    started = time.monotonic()
    done = 0
    failures = []
    lock = threading.Lock()
    last_report = [0.0]

    def work(job):
        kind, rel, params = job
        target = out / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        fd, name = tempfile.mkstemp(prefix=".part-", suffix=target.suffix, dir=target.parent)
        os.close(fd)
        tmp = Path(name)
        try:
            if kind == "video":
                make_video(tmp, font, **params)
            elif kind == "audio":
                make_audio(tmp, **params)
            else:
                make_page(tmp)
            os.chmod(tmp, 0o644)
            os.replace(tmp, target)
        finally:
            if tmp.exists():
                tmp.unlink()

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(work, j): j for j in todo}
        for f in concurrent.futures.as_completed(futures):
            with lock:
                done += 1
                err = f.exception()
                if err:
                    failures.append((futures[f][1], err))
                now = time.monotonic()
                if now - last_report[0] >= 2 or done == len(todo):
                    last_report[0] = now
                    print(f"[content] {done}/{len(todo)} ({100 * done // len(todo)}%) {now - started:.0f}s",
                          flush=True)

    if failures:
        for rel, err in failures[:10]:
            print(f"[content] failed: {rel}: {err}", file=sys.stderr)
        print(f"[content] {len(failures)} files failed", file=sys.stderr)
        return 1
    if not args.limit:
        stamp.write_text(recipe + "\n")
    size = sum(p.stat().st_size for p in out.rglob("*") if p.is_file())
    print(f"[content] done in {time.monotonic() - started:.1f}s; {out} holds {size / 1e6:.1f} MB", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
