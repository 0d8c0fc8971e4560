#!/usr/bin/env python3
"""The installed tree on its own: `cmake --install` into a temporary root, the root moved
elsewhere (nothing may point back to the build or the install prefix), then the installed
server and admin tool set up a school and the installed driver signs in to it with the
installed layouts and assets, and the installed app starts offscreen and quits on SIGTERM.
A file missing from the install fails here. Usage: install_test.py BUILD_DIR SOURCE_DIR

With VORN_INSTALL_FROM_DEBS=APP.deb:SERVER.deb the root is those two packages unpacked
instead (scripts/package_test.sh), with the build's driver copied beside their programs:
then a file missing from a package fails here."""
import gzip
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

FROM_DEBS = [Path(p) for p in os.environ.get("VORN_INSTALL_FROM_DEBS", "").split(":") if p]
BUILD = Path(sys.argv.pop(1)).resolve()
SOURCE = Path(sys.argv.pop(1)).resolve()
KEY = "0123456789abcdef0123456789abcdef"
PASSWORD = "Inst-pass1"


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kw)


def png_size(path):
    head = path.read_bytes()[:24]
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="vorn-install-"))
        cls.root = cls.tmp / "root"
        cls.usr = cls.root / "usr"
        cls.default_install = ""
        if FROM_DEBS:
            for deb in FROM_DEBS:
                r = run(["dpkg-deb", "-x", str(deb), str(cls.root)])
                assert r.returncode == 0, r.stdout + r.stderr
            shutil.copy2(BUILD / "bin" / "vorn_driver", cls.usr / "bin" / "vorn_driver")
        else:
            staged = cls.tmp / "staged" / "usr"
            for extra in ([], ["--component", "vorn-test-driver"]):
                r = run(["cmake", "--install", str(BUILD), "--prefix", str(staged)] + extra)
                assert r.returncode == 0, r.stdout + r.stderr
                cls.default_install = cls.default_install or r.stdout
            # Unpacked somewhere else than where it was installed, as a package is.
            (cls.tmp / "staged").rename(cls.root)
        cls.procs = []

    @classmethod
    def tearDownClass(cls):
        for p in cls.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def spawn(self, argv, **kw):
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
        self.procs.append(p)
        return p

    def test_the_tree_follows_the_fhs(self):
        for rel in ["bin/vorn_app", "bin/vorn_server", "bin/vorn_admin"]:
            self.assertTrue(os.access(self.usr / rel, os.X_OK), rel)
        for rel in ["share/vorn-app/layouts/Login.json", "share/vorn-app/assets/login/logo_cn.png",
                    "share/doc/vorn-app/README.md", "share/doc/vorn-server/README.md",
                    "share/doc/vorn-server/security.md"]:
            self.assertTrue((self.usr / rel).is_file(), rel)
        for size in (48, 64, 128, 256):
            icon = self.usr / f"share/icons/hicolor/{size}x{size}/apps/vorn-app.png"
            self.assertEqual(png_size(icon), (size, size), icon)
        for name, words in [("vorn_app", "the course app of the school"),
                            ("vorn_server", "the school's API and content server"),
                            ("vorn_admin", "manage the school server's database")]:
            page = gzip.decompress((self.usr / f"share/man/man1/{name}.1.gz").read_bytes()).decode()
            self.assertIn(".SH NAME", page)
            self.assertIn(words.replace("'", "\\(aq"), page.replace("'", "\\(aq"))
        # The driver is a test tool: only the test's own second install puts it there.
        if not FROM_DEBS:
            self.assertIn("bin/vorn_app", self.default_install)
            self.assertNotIn("vorn_driver", self.default_install)

    def test_every_layout_and_asset_of_the_source_is_installed(self):
        for folder in ("layouts", "assets"):
            source = {p.relative_to(SOURCE / folder) for p in (SOURCE / folder).rglob("*") if p.is_file()}
            installed = {p.relative_to(self.usr / "share/vorn-app" / folder)
                         for p in (self.usr / "share/vorn-app" / folder).rglob("*") if p.is_file()}
            self.assertGreater(len(source), 20, folder)
            self.assertEqual(sorted(map(str, source - installed)), [], folder)

    def test_no_key_file_or_link_is_installed(self):
        for path in self.root.rglob("*"):
            if path.is_symlink():
                self.fail(f"link in the install: {path}")
            if not path.is_file():
                continue
            self.assertNotIn(path.name, ("shared_key", "ca.key", "server.key"), path)
            if path.suffix in (".json", ".md", ".txt", ".conf"):
                self.assertNotIn("PRIVATE KEY", path.read_text(errors="replace"), path)

    def test_the_installed_server_and_driver_work_together(self):
        school = self.tmp / "school"
        school.mkdir()
        ca, host = school / "ca", school / "server"
        self.assertEqual(run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=Install Test CA", "-keyout", f"{ca}.key", "-out", f"{ca}.pem",
                              "-addext", "basicConstraints=critical,CA:TRUE",
                              "-addext", "keyUsage=critical,keyCertSign"]).returncode, 0)
        self.assertEqual(run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                              "-keyout", f"{host}.key", "-out", f"{host}.csr"]).returncode, 0)
        (school / "ext.cnf").write_text("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
        self.assertEqual(run(["openssl", "x509", "-req", "-in", f"{host}.csr", "-CA", f"{ca}.pem", "-CAkey",
                              f"{ca}.key", "-CAcreateserial", "-days", "2", "-extfile", str(school / "ext.cnf"),
                              "-out", f"{host}.pem"]).returncode, 0)
        (school / "shared_key").write_text(KEY + "\n")
        (school / "content").mkdir()
        conf = school / "server.conf"
        conf.write_text("port = 0\ncert_file = server.pem\nkey_file = server.key\nshared_key_file = shared_key\n"
                        "database = vorn.db\ncontent_dir = content\nlog_file = server.log\n"
                        "argon2_time_cost = 1\nargon2_memory_kib = 1024\n")
        admin = [str(self.usr / "bin/vorn_admin"), "--config", str(conf)]
        r = run(admin + ["init"])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = run(admin + ["seed-demo", "--password", PASSWORD, "--accounts-out", str(school / "accounts.txt")])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        self.spawn([str(self.usr / "bin/vorn_server"), "--config", str(conf)], cwd=self.tmp)
        port = None
        for _ in range(1000):
            log = (school / "server.log").read_text() if (school / "server.log").exists() else ""
            m = re.search(r"listening on https://127\.0\.0\.1:([0-9]+)", log)
            if m:
                port = int(m.group(1))
                break
            time.sleep(0.01)
        self.assertIsNotNone(port, "the installed server did not start")

        script = self.tmp / "sign_in.txt"
        script.write_text("tap-bound showLanguage\ntap-bound selectLanguage cn\ntap inputUid\ntype demo\n"
                          f"tap inputPwd\ntype {PASSWORD}\ntap-bound submitLogin\nwait-scene SelectMain 30\n"
                          "wait-idle 10\n")
        r = run([str(self.usr / "bin/vorn_driver"), "--api-host", f"https://127.0.0.1:{port}", "--shared-key", KEY,
                 "--extra-ca", f"{ca}.pem", "--data-dir", str(self.tmp / "driver-data"), str(script)],
                cwd=self.tmp)
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 0, out)
        self.assertNotIn("image missing", out)
        self.assertNotIn("folder is missing", out)
        server = self.procs[-1]
        server.terminate()
        server.wait(timeout=30)
        self.assertIn("userLogin", (school / "server.log").read_text())

    def test_the_installed_app_starts_and_quits_on_sigterm(self):
        home = self.tmp / "home"
        home.mkdir()
        # An old track cache in the data folder moves to the cache folder.
        old = home / ".local/share/Vorn/CourseApp/tracks"
        old.mkdir(parents=True)
        (old / "u1-1.mp3").write_bytes(b"ID3 cached")
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=str(home), SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        app = self.spawn([str(self.usr / "bin/vorn_app")], env=env, cwd=self.tmp)
        lines = []
        # The host names its video driver once SDL (and its SIGTERM handler) is up.
        for line in app.stdout:
            lines.append(line)
            if "video: offscreen" in line:
                break
        app.send_signal(signal.SIGTERM)
        try:
            rest, _ = app.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            app.kill()
            self.fail("the app did not quit on SIGTERM")
        out = "".join(lines) + rest
        self.assertEqual(app.returncode, 0, out)
        self.assertNotIn("no window icon", out)
        self.assertNotIn("folder is missing", out)
        self.assertEqual((home / ".cache/Vorn/CourseApp/tracks/u1-1.mp3").read_bytes(), b"ID3 cached")
        self.assertFalse(old.exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
