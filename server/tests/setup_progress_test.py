#!/usr/bin/env python3
"""scripts/server_setup.sh shows the server build's lines as the build makes them, and a
failed build fails the set-up before the database is touched.

A stand-in `cmake` prints one line, then waits for this test to have read it before it
prints the next and ends, so a set-up that holds the lines back until the build ends is
caught without timing anything.

    setup_progress_test.py REPO PATH/TO/vorn_admin
"""
import os
import select
import subprocess
import sys
import tempfile
import time

REPO, ADMIN = sys.argv[1], os.path.abspath(sys.argv[2])

FAKE_CMAKE = r"""#!/usr/bin/env bash
# Stands in for cmake: configures nothing; a build prints a line, waits for the reader.
case " $* " in *" --build "*) ;; *) exit 0 ;; esac
echo "[1/2] Building CXX object server/first.cpp.o"
for _ in $(seq 1 150); do [ -e "$FAKE_MARK" ] && break; sleep 0.1; done
[ -e "$FAKE_MARK" ] || echo "the first line was not read while the build ran" > "$FAKE_LATE"
echo "[2/2] Linking CXX executable server/vorn_admin"
mkdir -p "$FAKE_BUILD/server"
ln -sf "$FAKE_ADMIN" "$FAKE_BUILD/server/vorn_admin"
exit "${FAKE_STATUS:-0}"
"""


def run_setup(tmp, status):
    bin_dir = os.path.join(tmp, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    with open(os.path.join(bin_dir, "cmake"), "w") as f:
        f.write(FAKE_CMAKE)
    os.chmod(os.path.join(bin_dir, "cmake"), 0o755)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], VORN_LOCAL_DIR=os.path.join(tmp, "var"),
               FAKE_MARK=os.path.join(tmp, "mark"), FAKE_LATE=os.path.join(tmp, "late"),
               FAKE_BUILD=os.path.join(tmp, "build"), FAKE_ADMIN=ADMIN, FAKE_STATUS=str(status))
    proc = subprocess.Popen(["bash", os.path.join(REPO, "scripts", "server_setup.sh"), "--build-dir",
                             os.path.join(tmp, "build"), "--no-content", "--no-accounts", "--jobs", "1"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    lines, buf = [], b""
    deadline = time.monotonic() + 60
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], 0.5)
            if not ready:
                continue
            chunk = os.read(proc.stdout.fileno(), 4096)
            if not chunk:
                break
            buf += chunk
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                lines.append(line.decode())
                if line.decode() == "[build] [1/2] Building CXX object server/first.cpp.o":
                    open(env["FAKE_MARK"], "w").close()
        code = proc.wait(timeout=max(1, deadline - time.monotonic()))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    late = os.path.exists(env["FAKE_LATE"])
    return code, lines, late, env["VORN_LOCAL_DIR"]


failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(what + (": " + detail if detail else ""))


with tempfile.TemporaryDirectory() as tmp:
    code, lines, late, var = run_setup(tmp, 0)
    shown = "\n".join(lines)
    check("the set-up succeeds", code == 0, shown)
    check("the build's first line arrives while the build runs", not late, shown)
    check("both build lines, tagged, in order",
          [l for l in lines if l.startswith("[build] ")] == ["[build] [1/2] Building CXX object server/first.cpp.o",
                                                             "[build] [2/2] Linking CXX executable server/vorn_admin"],
          shown)
    check("the database is made after the build", os.path.exists(os.path.join(var, "vorn.db")), shown)

with tempfile.TemporaryDirectory() as tmp:
    code, lines, late, var = run_setup(tmp, 1)
    shown = "\n".join(lines)
    check("a failed build fails the set-up", code != 0, shown)
    check("its lines are still shown as they come", not late and "[build] [2/2] Linking CXX executable "
          "server/vorn_admin" in lines, shown)
    check("nothing after a failed build", not os.path.exists(os.path.join(var, "vorn.db")), shown)

for f in failures:
    print("FAILED:", f)
print("setup progress:", "ok" if not failures else "%d failed" % len(failures))
sys.exit(1 if failures else 0)
