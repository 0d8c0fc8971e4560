#!/usr/bin/env python3
"""The audio figures: tap -> sound (cold and from the track cache), CPU while a track plays
and peak memory while a 10-minute track plays, each against a baseline measured in the
same run, app and baseline runs alternating. Values are medians of the runs.

    python3 bench/audio/audio_bench.py --build build [--runs 5]

It starts the reference server (vorn_server, its own TLS, a temporary CA, loopback) on a
temporary content folder with a 3-minute and a 10-minute 128 kbit/s MP3 made by ffmpeg.

Baselines:
- tap -> sound: curl downloading the same file over the same HTTPS, then mpg123 decoding
  its first frame (ffmpeg when mpg123 is missing);
- CPU: mpg123 decoding the same seconds of the same file to its dummy output, CPU time
  of the process (user + system) per second of audio; and bare_mixer, SDL_mixer alone
  playing the same file from memory on the same dummy driver with the app's settings;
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

CPU_SECONDS = 20


def fail(msg):
    print(f"audio bench: {msg}", file=sys.stderr)
    sys.exit(1)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def make_certificates(d):
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Vorn Bench CA",
         "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign"])
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", f"{d}/server.key",
         "-out", f"{d}/server.csr"])
    with open(f"{d}/ext.cnf", "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n")
    run(["openssl", "x509", "-req", "-in", f"{d}/server.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
         "-CAcreateserial", "-days", "2", "-extfile", f"{d}/ext.cnf", "-out", f"{d}/server.pem"])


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
            f.write("89abcdef0123456789abcdef01234567\n")
        with open(f"{d}/server.conf", "w") as f:
            f.write("port = 0\ncert_file = server.pem\nkey_file = server.key\nshared_key_file = shared_key\n"
                    "database = vorn.db\ncontent_dir = content\nlog_file = server.log\n")
        conf = f"{d}/server.conf"
        run([os.path.join(build, "server", "vorn_admin"), "--config", conf, "init"])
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


def cpu_of(cmd):
    """Wall seconds and CPU seconds (user + system) of a child process."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read()
    _, status, ru = os.wait4(p.pid, 0)
    if status != 0:
        fail(f"{cmd[0]} failed")
    return time.monotonic() - t0, ru.ru_utime + ru.ru_stime, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--json", help="write the raw values here")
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

    d = tempfile.mkdtemp(prefix="vorn-audio-bench-")
    server = None
    try:
        make_certificates(d)
        track3 = f"{d}/content/mp4/advance/B3/u9-12.mp3"
        track10 = f"{d}/content/mp4/advance/B4/u9-18.mp3"
        make_track(track3, 180)
        make_track(track10, 600)
        server = Server(build, d)
        url3 = server.url + "/content/mp4/advance/B3/u9-12.mp3"
        url10 = server.url + "/content/mp4/advance/B4/u9-18.mp3"
        ca = f"{d}/ca.pem"
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")

        raw = {"cold_ms": [], "cached_ms": [], "cold_playing_ms": [], "cached_playing_ms": [], "base_tap_ms": [],
               "app_cpu_per_s": [], "base_cpu_per_s": [], "bare_cpu_per_s": [], "peak_over_start_mib": []}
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
            if decoder == "mpg123":
                _, cpu, _ = cpu_of(["mpg123", "-q", "-o", "dummy", "-n", str(frames), got])
            else:
                _, cpu, _ = cpu_of(["ffmpeg", "-v", "error", "-t", str(CPU_SECONDS), "-i", got, "-f", "null", "-"])
            raw["base_cpu_per_s"].append(cpu / CPU_SECONDS)
            b = json.loads(run([bare, got, str(CPU_SECONDS)]).stdout)
            raw["bare_cpu_per_s"].append(b["cpu_s"] / b["audio_s"])

            # Peak memory while a 10-minute track downloads and plays for 5 s.
            out = run([bench, "--ca", ca, "--data", f"{d}/data-mem{i}", "memory", url10, "5"], env=env).stdout
            m = json.loads(out)
            raw["peak_over_start_mib"].append((m["hwm_kib"] - m["rss_ready_kib"]) / 1024)
        track10_mib = os.path.getsize(track10) / 2**20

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
             med["bare_cpu_per_s"] * 1000, med["app_cpu_per_s"] / med["bare_cpu_per_s"], "(reference)", True,
             spread["bare_cpu_per_s"]),
            ("peak memory over start, 10-min track (MiB)", med["peak_over_start_mib"], track10_mib,
             med["peak_over_start_mib"] / track10_mib, "<= file + 8 MiB",
             med["peak_over_start_mib"] <= track10_mib + 8, spread["peak_over_start_mib"]),
        ]
        print(f"audio, {a.runs} runs, baseline decoder {decoder}; tap figures until the position moves "
              f"(handed to the mixer: cold {med['cold_playing_ms']:.1f} ms, cached {med['cached_playing_ms']:.1f} ms)")
        print(f"{'figure':50} {'app':>10} {'baseline':>10} {'ratio':>7}  {'goal':16} {'ok':3} {'spread':>7}")
        for name, app, base, ratio, goal, ok, sp in rows:
            print(f"{name:50} {app:10.2f} {base:10.2f} {ratio:7.2f}  {goal:16} {'yes' if ok else 'NO':3} {sp:6.1f}%")
        if a.json:
            with open(a.json, "w") as f:
                json.dump(raw, f, indent=1)
    finally:
        if server:
            server.stop()
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
