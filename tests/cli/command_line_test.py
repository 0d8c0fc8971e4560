#!/usr/bin/env python3
"""Every binary a user runs answers --help and --version and refuses an unknown option.

    command_line_test.py APP DRIVER SERVER ADMIN

The app gets a video driver that does not exist: were it to start SDL on any of these
command lines it would fail with status 1 instead of answering.
"""
import os
import subprocess
import sys
import tempfile

APP, DRIVER, SERVER, ADMIN = sys.argv[1:5]
VERSION = "1.4.1 (141)"

UNEXPECTED = ": The following argument was not expected: --no-such-option"
# binary, name, a line its help holds, the line refusing --no-such-option
BINARIES = [
    (APP, "vorn_app", "  --version                   print the version and exit", "vorn_app" + UNEXPECTED),
    (DRIVER, "vorn_driver", "usage: vorn_driver [options] [SCRIPT]", "vorn_driver" + UNEXPECTED),
    (SERVER, "vorn_server", "  config FILE             settings file (option only)", "vorn_server" + UNEXPECTED),
    (ADMIN, "vorn_admin", "  note-delete --id N                    delete note N (its id from note-list)",
     "vorn_admin: unknown option --no-such-option"),
]

failures = []


def run(args, home):
    env = dict(os.environ, SDL_VIDEODRIVER="no-such-driver", HOME=home, VORN_LOCAL_DIR=os.path.join(home, "none"))
    try:
        p = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20, env=env)
    except subprocess.TimeoutExpired:
        return None, "", "timed out"
    return p.returncode, p.stdout, p.stderr


with tempfile.TemporaryDirectory() as home:
    for binary, name, help_line, refusal in BINARIES:
        cases = [
            # arguments, exit status, stream, text that must be a whole line of it
            (["--help"], 0, "out", help_line),
            (["-h"], 0, "out", help_line),
            (["--version"], 0, "out", name + " " + VERSION),
            (["--no-such-option"], 2, "err", refusal),
        ]
        for args, status, stream, line in cases:
            code, out, err = run([binary] + args, home)
            text = out if stream == "out" else err
            if code != status or line not in text.splitlines():
                failures.append(f"{name} {' '.join(args)}: exit {code}, wanted {status} and the line {line!r} on "
                                f"standard {stream}put; stdout {out[:400]!r} stderr {err[:400]!r}")
    # The app takes no arguments at all.
    code, out, err = run([APP, "lesson.mp4"], home)
    if code != 2 or "vorn_app: The following argument was not expected: lesson.mp4" not in err.splitlines():
        failures.append(f"vorn_app lesson.mp4: exit {code}, stderr {err!r}")

for f in failures:
    print("FAILED:", f)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
