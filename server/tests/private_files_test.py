"""What the school server and its admin tool write is private to their user, whatever the
umask they were started with, and the log rotates by size. Usage: private_files_test.py BUILD_DIR"""
import glob
import os
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front_env import FrontEnv  # noqa: E402

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class PrivateFiles(unittest.TestCase):
    def test_database_journal_and_log_are_the_servers_alone_and_the_log_rotates(self):
        old = os.umask(0o022)  # a permissive caller
        try:
            env = FrontEnv(BUILD, front=False, extra_settings={"log_max_bytes": 4096, "log_max_files": 2})
            with env:
                for _ in range(80):  # about 100 bytes of log each
                    self.assertEqual(env.request(env.is_login_target())[2], b"1|ok")
                env.server.terminate()
                env.server.wait(10)
                files = [os.path.join(env.dir, "vorn.db"), os.path.join(env.dir, "server.log")]
                files += glob.glob(os.path.join(env.dir, "vorn.db-*"))
                rotated = glob.glob(os.path.join(env.dir, "server.*.log"))
                self.assertTrue(rotated, os.listdir(env.dir))
                self.assertLessEqual(len(rotated), 2)
                for f in files + rotated:
                    with self.subTest(file=os.path.basename(f)):
                        self.assertEqual(mode(f), 0o600)
                for f in [os.path.join(env.dir, "server.log")] + rotated:
                    self.assertLessEqual(os.path.getsize(f), 4096 + 512)
        finally:
            os.umask(old)


if __name__ == "__main__":
    unittest.main(verbosity=2)
