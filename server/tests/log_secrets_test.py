"""No log of the front server (nginx) or the school server holds a password, its digest, a
new password or a device id, whatever becomes of the request (limited, refused by the front,
refused by the school server, failed upstream), and the front's logs rotate by size; the
front and the school server offer only AEAD suites with forward secrecy in TLS 1.2.
Usage: log_secrets_test.py BUILD_DIR."""
import os
import signal
import socket
import ssl
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front_env import FrontEnv, md5  # noqa: E402

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"

PASSWORD = "Marker-Pw-5150"
NEW_PASSWORD = "NewMarker7731"


def raw(env, data, source="127.0.0.1", timeout=10):
    """Sends bytes on a fresh TLS connection; the reply (b"" on a reset)."""
    out = b""
    try:
        with env.connect(source, timeout) as s:
            s.sendall(data)
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                out += chunk
    except (OSError, ssl.SSLError):
        pass
    return out


class LogsHoldNoSecrets(unittest.TestCase):
    def test_limited_refused_and_failed_requests_leave_no_secret_in_any_file(self):
        with FrontEnv(BUILD, front_args=["--log-max-bytes", "20000", "--log-files", "2"]) as env:
            digest = md5(PASSWORD)
            device = env.device
            sign_in = env.sign_in_target(password=PASSWORD)
            change = (f"{env.api_path()}?action=updateUserPassword&os=android&account=pupil"
                      f"&password={NEW_PASSWORD}&deviceid={device}"
                      f"&safekey={md5(env.key + 'pupil' + NEW_PASSWORD + device)}&old={md5(env.key + 'wrong')}")
            seen = set()
            # Refused by the school server: wrong password, then the lock; a wrong old password;
            # a bad signature.
            for _ in range(7):
                seen.add(env.request(sign_in, source="127.0.0.2")[2][:2])
            seen.add(env.request(change, source="127.0.0.2")[2][:2])
            seen.add(env.request(change.replace("safekey=", "safekey=0"), source="127.0.0.2")[2][:2])
            self.assertTrue({b"3|", b"5|", b"7|", b"0|"} & seen, seen)
            # Limited by the front: a flood of requests, and more connections than allowed.
            flood = [env.request(sign_in, source="127.0.0.3")[2][:2] for _ in range(100)]
            self.assertIn(b"5|", flood)
            head = f"GET {sign_in} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode()
            held = []
            try:
                for _ in range(70):
                    s = env.connect("127.0.0.4")
                    s.sendall(head)
                    held.append(s)
                replies = b"".join(s.recv(4096) for s in held)
            finally:
                for s in held:
                    s.close()
            self.assertIn(b"5|", replies)
            # Refused by the front: a body too large, an invalid header, a target too long.
            body = b"x" * 40000
            raw(env, f"POST {sign_in} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {len(body)}\r\n\r\n".encode()
                + body)
            raw(env, f"GET {sign_in} HTTP/1.1\r\nHost: 127.0.0.1\r\nBad Header\r\n\r\n".encode())
            raw(env, f"GET {sign_in}&pad={'p' * 40000} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            raw(env, f"GET {sign_in}\r\n\r\n".encode())
            # Failed upstream: the school server does not answer.
            env.server.send_signal(signal.SIGTERM)
            env.server.wait(10)
            for _ in range(3):
                status, _, _ = env.request(sign_in, source="127.0.0.5")
                self.assertEqual(status, 502)
            time.sleep(1.5)  # nginx's access log is written at once; give the rest a moment

            markers = {"password": PASSWORD, "digest": digest, "new password": NEW_PASSWORD,
                       "old digest": md5(env.key + "wrong"), "device id": device}
            logs = 0
            for root, _, files in os.walk(env.dir):
                for name in files:
                    path = os.path.join(root, name)
                    if name.endswith(".sock") or not os.path.isfile(path):
                        continue
                    with open(path, "rb") as f:
                        data = f.read()
                    if ".log" in name:
                        logs += 1
                    for what, marker in markers.items():
                        # The database holds the signed-in device by design; nothing else may.
                        if what == "device id" and name.startswith("vorn.db"):
                            continue
                        at = data.find(marker.encode())
                        self.assertEqual(at, -1, f"{what} in {path}: {data[max(0, at - 200):at + 40]!r}")
            self.assertGreaterEqual(logs, 3)  # server.log, front/access.log, front/error.log
            with open(os.path.join(env.dir, "front", "access.log")) as f:
                access = f.read()
            self.assertIn("GET /vorn/api_video_android_141.php", access)
            self.assertIn("upstream=502", access)

    def test_the_front_logs_rotate_by_size(self):
        with FrontEnv(BUILD, front_args=["--log-max-bytes", "20000", "--log-files", "2"]) as env:
            front = os.path.join(env.dir, "front")
            for expected in ("access.log.1", "access.log.2", "access.log.2"):
                for _ in range(400):  # about 30 KB of access log
                    env.request("/health")
                for _ in range(120):  # the keeper looks every 5 seconds
                    if os.path.exists(os.path.join(front, expected)) and \
                            os.path.getsize(os.path.join(front, "access.log")) < 20000:
                        break
                    time.sleep(0.1)
            names = sorted(n for n in os.listdir(front) if n.startswith("access.log"))
            self.assertEqual(names, ["access.log", "access.log.1", "access.log.2"])
            total = sum(os.path.getsize(os.path.join(front, n)) for n in names)
            self.assertLess(total, 3 * 40000)
            env.request("/health")
            time.sleep(0.2)
            self.assertGreater(os.path.getsize(os.path.join(front, "access.log")), 0)  # reopened


class Tls12Suites(unittest.TestCase):
    """Checked on the front and on the school server alone (--no-front)."""

    def handshake(self, env, cipher):
        ctx = env.tls_context()
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.set_ciphers(cipher + ":@SECLEVEL=0")
        raw_sock = socket.create_connection(("127.0.0.1", env.port), timeout=10)
        try:
            with ctx.wrap_socket(raw_sock, server_hostname="127.0.0.1") as s:
                return s.cipher()[0]
        except ssl.SSLError:
            return None
        finally:
            raw_sock.close()

    def test_only_aead_suites_with_forward_secrecy(self):
        for front in (True, False):
            with self.subTest(front=front), FrontEnv(BUILD, front=front) as env:
                for cipher in ("ECDHE-ECDSA-AES128-SHA", "ECDHE-ECDSA-AES256-SHA", "ECDHE-ECDSA-AES128-SHA256"):
                    self.assertIsNone(self.handshake(env, cipher), cipher)
                for cipher in ("ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305"):
                    self.assertEqual(self.handshake(env, cipher), cipher)


if __name__ == "__main__":
    unittest.main(verbosity=2)
