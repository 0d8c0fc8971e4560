#!/usr/bin/env python3
"""scripts/server_start.sh as the one-command demo runs it: the school server on plain HTTP
behind its front, from a local folder of its own (VORN_LOCAL_DIR), then --stop. Usage:
start_script_test.py BUILD_DIR"""
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front_env import REPO, free_port  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1))


def run(*cmd, env=None, timeout=120):
    return subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=timeout)


def alive(pid):
    """Running, not ended (an ended server nobody has reaped yet is a zombie)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class StartScript(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorn-start-")
        d = self.dir
        os.chmod(d, 0o711)  # the front's workers (nobody, when run as root) reach content/ only
        os.makedirs(os.path.join(d, "ca"))
        ca = os.path.join(d, "ca", "ca.pem")
        r = run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", os.path.join(d, "ca", "server.key"), "-out", ca, "-days", "1",
                "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.ca = ca
        with open(os.path.join(d, "shared_key"), "w") as f:
            f.write(os.urandom(16).hex() + "\n")
        content = os.path.join(d, "content", "mp4")
        os.makedirs(content)
        with open(os.path.join(content, "A1P1.mp4"), "wb") as f:
            f.write(b"clip bytes")
        for root, _, files in os.walk(os.path.join(d, "content")):
            os.chmod(root, 0o755)
            for n in files:
                os.chmod(os.path.join(root, n), 0o644)
        self.port = free_port()
        with open(os.path.join(d, "server.conf"), "w") as f:
            f.write(f"port = {self.port}\ncert_file = ca/ca.pem\nkey_file = ca/server.key\n"
                    "shared_key_file = shared_key\ndatabase = vorn.db\ncontent_dir = content\n"
                    "log_file = server.log\nargon2_time_cost = 1\nargon2_memory_kib = 64\n")
        self.env = dict(os.environ, VORN_LOCAL_DIR=d, VORN_BACKEND_PORT=str(free_port()))
        r = run(os.path.join(BUILD, "server", "vorn_admin"), "--config", os.path.join(d, "server.conf"), "init")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def tearDown(self):
        run("bash", os.path.join(REPO, "scripts", "server_start.sh"), "--stop", env=self.env)
        shutil.rmtree(self.dir, ignore_errors=True)

    def get(self, path):
        ctx = ssl.create_default_context(cafile=self.ca)
        with urllib.request.urlopen(f"https://127.0.0.1:{self.port}{path}", context=ctx, timeout=10) as r:
            return r.status, r.read()

    def test_the_demo_start_runs_the_server_behind_its_front_and_stops_both(self):
        start = os.path.join(REPO, "scripts", "server_start.sh")
        r = run("bash", start, "--build-dir", BUILD, "--timeout", "30", env=self.env)
        log = os.path.join(self.dir, "server.log.stderr")
        self.assertEqual(r.returncode, 0, r.stderr + (open(log).read() if os.path.exists(log) else ""))
        pid = int(r.stdout.strip())
        self.assertEqual(self.get("/health"), (200, b"ok\n"))
        # The front serves the content; the school server behind it serves none of its own.
        self.assertEqual(self.get("/content/mp4/A1P1.mp4"), (200, b"clip bytes"))
        backend = f"http://127.0.0.1:{self.env['VORN_BACKEND_PORT']}/content/mp4/A1P1.mp4"
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(backend, timeout=10)
        self.assertEqual(refused.exception.code, 404)
        r = run("bash", start, "--stop", env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(alive(pid), "the school server outlived --stop")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "server.pid")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
