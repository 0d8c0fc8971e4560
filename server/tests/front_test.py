"""The school server behind its front server (nginx): what a hostile or careless client can
no longer do. Usage: front_test.py BUILD_DIR. With VORN_FRONT_TEST_DIRECT=1 the same checks
run against the school server alone (its own TLS), which fails most of them."""
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front_env import FrontEnv  # noqa: E402

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"
FRONT = os.environ.get("VORN_FRONT_TEST_DIRECT") != "1"
CLIP = "/content/mp4/A1P5.mp4"


class Front(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = FrontEnv(BUILD, front=FRONT).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def test_ranges_follow_http_and_stay_small(self):
        n = len(self.env.clip)
        many = "bytes=" + ",".join(["0-"] * 2700)  # 8 KiB, 2,700 ranges
        longer = "bytes=" + ",".join(f"{i * 10}-{i * 10 + 5}" for i in range(2700))
        cases = [
            # Range header, status, Content-Range, body length
            ("bytes=0-99", 206, f"bytes 0-99/{n}", 100),
            (f"bytes={n - 10}-", 206, f"bytes {n - 10}-{n - 1}/{n}", 10),
            ("bytes=-0", 416, f"bytes */{n}", None),
            (f"bytes={n}-", 416, f"bytes */{n}", None),
            ("garbage", 200, None, n),           # unparsable: ignored
            (many, 200, None, n),                # absurd list: the whole file, not 2,700 parts
            (longer, 400, None, None),           # longer than a header may be: refused
        ]
        for header, status, content_range, length in cases:
            with self.subTest(range=header[:40]):
                got, headers, body = self.env.request(CLIP, [f"Range: {header}"])
                self.assertEqual(got, status)
                self.assertEqual(headers.get("content-range"), content_range)
                if length is not None:
                    self.assertEqual(len(body), length)
                if status == 206 and header == "bytes=0-99":
                    self.assertEqual(body, self.env.clip[:100])

    def test_conditional_requests_and_no_range_on_errors(self):
        status, headers, _ = self.env.request(CLIP)
        self.assertEqual(status, 200)
        self.assertIn("etag", headers)
        self.assertIn("last-modified", headers)
        status, _, body = self.env.request(CLIP, [f"If-None-Match: {headers['etag']}"])
        self.assertEqual((status, body), (304, b""))
        status, _, _ = self.env.request(CLIP, [f"If-Modified-Since: {headers['last-modified']}"])
        self.assertEqual(status, 304)
        status, headers, _ = self.env.request("/content/mp4/missing.mp4", ["Range: bytes=0-10"])
        self.assertEqual(status, 404)
        self.assertNotIn("content-range", headers)

    def test_a_nul_byte_does_not_cut_a_path_short(self):
        status, headers, body = self.env.request(CLIP + "%00.txt")
        self.assertIn(status, (400, 404))
        self.assertNotEqual(body, self.env.clip)

    def test_api_through_the_front_with_the_clients_own_address(self):
        status, headers, body = self.env.request(self.env.is_login_target(), ["X-Real-IP: 203.0.113.9"],
                                                 source="127.0.0.2")
        self.assertEqual((status, body), (200, b"1|ok"))
        self.assertEqual(headers.get("cache-control"), "no-store")
        log = os.path.join(self.env.dir, "server.log")
        text = ""
        for _ in range(40):  # the log is flushed every second
            if os.path.exists(log):
                with open(log) as f:
                    text = f.read()
            if "isLogin" in text and "from=127.0.0.2" in text:
                break
            time.sleep(0.1)
        self.assertIn("from=127.0.0.2", text)
        self.assertNotIn("203.0.113.9", text)

    def test_pipelined_requests_are_all_answered(self):
        with self.env.connect() as s:
            one = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            s.sendall((one * 2 + "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").encode())
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        self.assertEqual(data.count(b"HTTP/1.1 200"), 3)

    def post(self, path, size):
        """A multipart POST (a file of about `size` bytes) on a fresh connection; the status."""
        head = b"--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.csv\"\r\n\r\n"
        tail = b"\r\n--b0undary--\r\n"
        body = head + b"a" * max(0, size - len(head) - len(tail)) + tail
        with self.env.connect() as s:
            s.sendall((f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                       f"Content-Type: multipart/form-data; boundary=b0undary\r\n"
                       f"Content-Length: {len(body)}\r\n\r\n").encode())
            try:
                for at in range(0, len(body), 65536):
                    s.sendall(body[at:at + 65536])
            except OSError:
                pass  # refused before the end of the body
            data = b""
            while True:
                try:
                    chunk = s.recv(65536)
                except OSError:
                    break
                if not chunk:
                    break
                data += chunk
        return int(data.split(b" ", 2)[1]) if data else 0

    def test_only_the_staff_page_takes_a_body_of_up_to_2_mib(self):
        # Through to the school server, which refuses it for want of a staff session (403),
        # or stopped before (413).
        self.assertEqual(self.post("/staff/pupils/import", 1 << 20), 403)
        self.assertEqual(self.post("/staff/pupils/import", 3 << 20), 413)
        self.assertEqual(self.post("/vorn/api_video_android_141.php", 64 << 10), 413)

    def test_oversized_headers_are_refused(self):
        status, _, _ = self.env.request("/health", ["X-Pad: " + "a" * 40000])
        self.assertIn(status, (400, 413, 431, 494))

    def test_slow_idle_and_silent_clients_do_not_lock_out_a_new_one(self):
        held = []
        try:
            for i in range(64):
                source = f"127.0.0.{10 + i % 4}"
                raw = socket.create_connection(("127.0.0.1", self.env.port), timeout=5, source_address=(source, 0))
                if i % 3 == 0:
                    held.append(raw)  # never starts TLS
                    continue
                s = self.env.tls_context().wrap_socket(raw, server_hostname="127.0.0.1")
                if i % 3 == 1:
                    s.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")  # never ends its headers
                else:
                    s.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")  # then idles kept alive
                    s.recv(4096)
                held.append(s)
            start = time.monotonic()
            status, _, body = self.env.request(self.env.is_login_target(), source="127.0.0.3", timeout=8)
            took = time.monotonic() - start
            self.assertEqual((status, body), (200, b"1|ok"))
            self.assertLess(took, 5.0)
        finally:
            for s in held:
                s.close()

    def test_a_request_flood_gets_a_reply_line_not_a_bare_error(self):
        replies = [self.env.request(self.env.is_login_target(), source="127.0.0.5") for _ in range(120)]
        self.assertTrue(all(status == 200 for status, _, _ in replies), [r[0] for r in replies][:10])
        refused = [body for _, _, body in replies if not body.startswith(b"1|")]
        self.assertTrue(refused, "120 requests in a row were all served")
        self.assertTrue(refused[0].startswith(b"5|"), refused[0][:40])
        # Another client address is not affected.
        self.assertEqual(self.env.request(self.env.is_login_target(), source="127.0.0.6")[2], b"1|ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
