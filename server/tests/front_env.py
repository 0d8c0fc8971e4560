"""A school server behind its front server (nginx) in a temporary folder, for tests and
probes: own key, certificate, database, content and free loopback ports.

    with FrontEnv(build_dir) as env:          # front + school server on plain HTTP
        env.get("/content/mp4/A1P5.mp4")
    with FrontEnv(build_dir, front=False)     # the school server alone with its own TLS
"""
import hashlib
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class FrontEnv:
    def __init__(self, build_dir, front=True, threads=64, extra_settings=None, front_args=None):
        self.build_dir = os.path.abspath(build_dir)
        self.front = front
        self.threads = threads
        self.extra = extra_settings or {}
        self.front_args = front_args or []
        self.dir = tempfile.mkdtemp(prefix="vorn-front-")
        self.server = None
        self.port = free_port()
        self.backend_port = free_port() if front else self.port

    # ---- set-up ----
    def __enter__(self):
        try:
            self._setup()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _run(self, *cmd, **kw):
        r = subprocess.run(cmd, capture_output=True, text=True, **kw)
        if r.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd[:3])} failed: {r.stderr.strip()[-500:]}")
        return r

    def _setup(self):
        d = self.dir
        self.key = os.urandom(16).hex()
        with open(os.path.join(d, "shared_key"), "w") as f:
            f.write(self.key + "\n")
        self._run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                  "-keyout", os.path.join(d, "server.key"), "-out", os.path.join(d, "server.pem"), "-days", "1",
                  "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost")
        self.cafile = os.path.join(d, "server.pem")
        content = os.path.join(d, "content")
        os.makedirs(os.path.join(content, "mp4"))
        self.clip = os.urandom(35583)
        with open(os.path.join(content, "mp4", "A1P5.mp4"), "wb") as f:
            f.write(self.clip)
        with open(os.path.join(content, "mp4", "small1m.bin"), "wb") as f:
            f.write(os.urandom(1 << 20))
        with open(os.path.join(content, "mp4", "big20m.bin"), "wb") as f:
            f.write(os.urandom(20 << 20))
        with open(os.path.join(content, "mp4", "static4k.bin"), "wb") as f:
            f.write(os.urandom(4096))
        os.chmod(d, 0o711)  # the front's workers (nobody, when run as root) reach content/ only
        for root, dirs, files in os.walk(content):
            os.chmod(root, 0o755)
            for n in files:
                os.chmod(os.path.join(root, n), 0o644)
        lines = [
            f"port = {self.backend_port}",
            "cert_file = server.pem",
            "key_file = server.key",
            "shared_key_file = shared_key",
            "database = vorn.db",
            "log_file = server.log",
            f"threads = {self.threads}",
            "argon2_time_cost = 1",
            "argon2_memory_kib = 64",
        ]
        if self.front:
            lines += ["tls = 0", "behind_proxy = 1", f"public_url = https://127.0.0.1:{self.port}"]
        else:
            lines += ["content_dir = content"]
        lines += [f"{k} = {v}" for k, v in self.extra.items()]
        self.conf = os.path.join(d, "server.conf")
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        admin = os.path.join(self.build_dir, "server", "vorn_admin")
        self._run(admin, "--config", self.conf, "init")
        self.password = "pupil-pw1"
        self._run(admin, "--config", self.conf, "account-add", "pupil", "--password", self.password,
                  "--course", "A=2099-12-31")
        with open(os.path.join(d, "server.stderr"), "w") as err:
            self.server = subprocess.Popen([os.path.join(self.build_dir, "server", "vorn_server"), "--config",
                                            self.conf], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=err)
        self._wait_for(self.backend_port)
        if self.front:
            self._run("bash", os.path.join(REPO, "scripts", "front.sh"), "start", "--dir", os.path.join(d, "front"),
                      "--port", str(self.port), "--backend", f"127.0.0.1:{self.backend_port}",
                      "--cert", os.path.join(d, "server.pem"), "--key", os.path.join(d, "server.key"),
                      "--content", content, *self.front_args)
        self.device = md5(self.key + "pupil-device")
        self.sign_in()

    def _wait_for(self, port):
        for _ in range(200):
            if self.server.poll() is not None:
                with open(os.path.join(self.dir, "server.stderr")) as f:
                    raise RuntimeError("vorn_server ended: " + f.read())
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError(f"nothing listens on {port}")

    def close(self):
        if self.front and os.path.exists(os.path.join(self.dir, "front", "nginx.pid")):
            subprocess.run(["bash", os.path.join(REPO, "scripts", "front.sh"), "stop", "--dir",
                            os.path.join(self.dir, "front")], capture_output=True)
        if self.front:
            self._kill_leftovers()
        if self.server and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
        if not os.environ.get("VORN_KEEP_FRONT_ENV"):
            shutil.rmtree(self.dir, ignore_errors=True)

    def _kill_leftovers(self):
        # A front whose start failed half way, or whose stop did not run to its end, may
        # leave an nginx master without its PID file: any process still running with this
        # folder on its command line is ours and goes with it.
        me = os.getpid()
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or int(pid) == me:
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmdline = f.read().decode(errors="replace")
            except OSError:
                continue
            if "nginx" in cmdline and self.dir in cmdline:
                try:
                    os.kill(int(pid), 9)
                except OSError:
                    pass

    # ---- requests ----
    def tls_context(self):
        ctx = ssl.create_default_context(cafile=self.cafile)
        return ctx

    def connect(self, source="127.0.0.1", timeout=10):
        raw = socket.create_connection(("127.0.0.1", self.port), timeout=timeout, source_address=(source, 0))
        return self.tls_context().wrap_socket(raw, server_hostname="127.0.0.1")

    def request(self, target, headers=(), source="127.0.0.1", timeout=10):
        """One GET on a fresh connection; returns (status, headers dict lower-cased, body)."""
        with self.connect(source, timeout) as s:
            head = f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            for h in headers:
                head += h + "\r\n"
            s.sendall((head + "\r\n").encode("latin-1"))
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return parse_reply(data)

    def api_path(self):
        return "/vorn/api_video_android_141.php"

    def is_login_target(self):
        return (f"{self.api_path()}?action=isLogin&os=android&account=pupil&deviceid={self.device}"
                f"&safekey={md5(self.key + 'pupil' + self.device)}")

    def sign_in_target(self, account="pupil", password=None):
        digest = md5(self.password if password is None else password)
        return (f"{self.api_path()}?action=userLogin&ver=141&os=android&osver=t&account={account}"
                f"&password={digest}&deviceid={self.device}&safekey={md5(self.key + account + digest)}")

    def sign_in(self):
        status, _, body = self.request(self.sign_in_target())
        if status != 200 or not body.startswith(b"1|"):
            raise RuntimeError(f"sign-in failed: {status} {body[:80]!r}")


def parse_reply(data):
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(":")
        headers[k.strip().lower()] = v.strip()
    if headers.get("transfer-encoding", "").lower() == "chunked":
        out, rest = b"", body
        while rest:
            size_line, _, rest = rest.partition(b"\r\n")
            n = int(size_line.split(b";")[0], 16)
            if n == 0:
                break
            out, rest = out + rest[:n], rest[n + 2:]
        body = out
    return status, headers, body


def rss_kib(pid):
    """Resident memory of a process and its children (nginx's workers), in KiB."""
    total = 0
    pids = [pid]
    try:
        children = open(f"/proc/{pid}/task/{pid}/children").read().split()
        pids += [int(c) for c in children]
    except OSError:
        pass
    for p in pids:
        try:
            for line in open(f"/proc/{p}/status"):
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total
