"""The staff's web page in a real browser: headless Chromium (Debian's chromium and
chromium-driver, driven by python3-selenium) against the school server behind its front
(nginx) on loopback. A staff member signs in, searches, opens a pupil, gives a course,
resets a password, creates a pupil and many from a CSV file with a refused row; the
passwords shown then sign in through the app's API. Screenshots of every page in both
scripts go into VORN_SCREENSHOT_DIR when it is set.

Usage: staff_browser_test.py BUILD_DIR. The browser trusts the test front's certificate by
--ignore-certificate-errors, a switch for this loopback test only; nothing else changes
about TLS."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from front_env import FrontEnv, md5  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException, WebDriverException  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"
STAFF_PASSWORD = "staff-secret-42"
# Fails well inside ctest's own time, so the browser and servers are ended by us.
DEADLINE_SECONDS = 240


class Browser:
    """One headless Chromium with its own profile folder, asking for `language` first."""

    def __init__(self, language, width=1280, height=900):
        self.profile = tempfile.mkdtemp(prefix="vorn-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", f"--user-data-dir={self.profile}",
                    f"--window-size={width},{height}", "--ignore-certificate-errors", "--no-first-run",
                    f"--lang={language}"):
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        options.add_experimental_option("prefs", {"intl.accept_languages": language,
                                                  "download.default_directory": self.profile})
        # Its own process group: the driver and every browser process it starts end together.
        self.service = Service("/usr/bin/chromedriver", popen_kw={"start_new_session": True})
        self.driver = None
        try:
            self.driver = webdriver.Chrome(service=self.service, options=options)
            self.driver.set_page_load_timeout(30)
        except BaseException:
            self.close()
            raise

    def close(self):
        try:
            if self.driver:
                self.driver.quit()
        except Exception:
            pass
        process = getattr(self.service, "process", None)
        if process:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                process.wait(5)
            except Exception:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)


class StaffPageInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = FrontEnv(BUILD, extra_settings={"school_name": "Kalo 英语 示范学校"}).__enter__()
        cls.admin = os.path.join(cls.env.build_dir, "server", "vorn_admin")
        cls.env._run(cls.admin, "--config", cls.env.conf, "staff-add", "teacher", "--name", "王老师",
                     "--password", STAFF_PASSWORD)
        # Pupils to find: a school of them, one whose name is HTML.
        cls.env._run(cls.admin, "--config", cls.env.conf, "account-add", "wang.xm", "--password", "wang-pw1",
                     "--name", "王小明", "--english-name", "Tom", "--school", "Kalo 北校", "--course", "A=2099-06-30")
        cls.env._run(cls.admin, "--config", cls.env.conf, "account-add", "html.kid", "--password", "html-pw1",
                     "--name", "<b>粗体</b>", "--school", "Kalo 北校", "--course", "A=2099-06-30")
        for i in range(1, 8):
            cls.env._run(cls.admin, "--config", cls.env.conf, "account-add", f"north{i}", "--password", "north-pw1",
                         "--name", f"学生{i}", "--school", "Kalo 北校", "--course", "B=2099-06-30")
        shots = os.environ.get("VORN_SCREENSHOT_DIR")
        cls.shots = shots or tempfile.mkdtemp(prefix="vorn-staff-shots-")
        os.makedirs(cls.shots, exist_ok=True)
        cls.keep_shots = bool(shots)

    @classmethod
    def tearDownClass(cls):
        cls.env.close()
        if not cls.keep_shots:
            shutil.rmtree(cls.shots, ignore_errors=True)

    def setUp(self):
        signal.signal(signal.SIGALRM, self._too_long)
        signal.alarm(DEADLINE_SECONDS)

    def tearDown(self):
        signal.alarm(0)

    @staticmethod
    def _too_long(*_):
        raise TimeoutError(f"the browser test took longer than {DEADLINE_SECONDS} s")

    # ---- helpers ----
    def url(self, path):
        return f"https://127.0.0.1:{self.env.port}{path}"

    def shot(self, driver, name):
        path = os.path.join(self.shots, f"staff_{name}.png")
        # The whole page, not only the window: as tall as the document.
        height = driver.execute_script("return document.documentElement.scrollHeight")
        width = driver.execute_script("return window.innerWidth")
        driver.set_window_size(max(width, 400), min(max(height + 100, 600), 4000))
        driver.save_screenshot(path)
        self.assertGreater(os.path.getsize(path), 5000, path)

    @staticmethod
    def go(d, by, value):
        """Clicks what leads to another page and waits until that page has replaced this one."""
        old = d.find_element(By.TAG_NAME, "html")
        d.find_element(by, value).click()

        def replaced(drv):
            try:
                old.tag_name  # noqa: B018 - a question to the old page
                return False
            except StaleElementReferenceException:
                return drv.execute_script("return document.readyState") == "complete"

        # While the old page unloads the browser may answer a question with another error.
        WebDriverWait(d, 20, ignored_exceptions=(WebDriverException,)).until(replaced)

    def sign_in(self, d, password=STAFF_PASSWORD):
        d.find_element(By.ID, "account").send_keys("teacher")
        d.find_element(By.ID, "password").send_keys(password)
        self.go(d, By.ID, "sign-in")

    def app_sign_in(self, account, password):
        """The app's sign-in through the front; the reply's fields."""
        digest = md5(password)
        target = (f"{self.env.api_path()}?action=userLogin&ver=141&os=android&osver=t&account={account}"
                  f"&password={digest}&deviceid={self.env.device}&safekey={md5(self.env.key + account + digest)}")
        status, _, body = self.env.request(target)
        self.assertEqual(status, 200)
        return body.decode().split("|")

    def set_value(self, d, element_id, value):
        # Date inputs take typed keys in the browser's own order; set the value directly.
        d.execute_script("arguments[0].value = arguments[1]", d.find_element(By.ID, element_id), value)

    # ---- the tests ----
    def test_a_staff_member_manages_pupils_in_simplified_script(self):
        b = Browser("zh-CN")
        try:
            d = b.driver
            d.get(self.url("/staff/"))
            self.assertTrue(d.current_url.endswith("/staff/sign-in"), d.current_url)
            self.assertEqual(d.find_element(By.TAG_NAME, "html").get_attribute("lang"), "zh-Hans-CN")
            self.assertIn("教职员登录", d.find_element(By.TAG_NAME, "h1").text)
            self.shot(d, "cn_sign_in")
            # A wrong password, then the right one.
            self.sign_in(d, "not-the-password")
            self.assertIn("账号或密码错误", d.find_element(By.CSS_SELECTOR, ".message.error").text)
            self.shot(d, "cn_sign_in_refused")
            d.find_element(By.ID, "account").clear()
            self.sign_in(d)
            self.assertTrue(d.current_url.endswith("/staff/pupils"), d.current_url)
            cookie = d.get_cookie("__Host-vorn_staff")
            self.assertTrue(cookie["httpOnly"] and cookie["secure"])
            self.assertEqual(cookie["sameSite"], "Strict")
            self.assertEqual(d.find_element(By.CSS_SELECTOR, ".school").text, "Kalo 英语 示范学校")
            self.assertEqual(d.find_element(By.CSS_SELECTOR, ".nav a.current").text, "学生")
            self.assertEqual(d.find_element(By.ID, "total").text, "10")
            self.shot(d, "cn_pupils")

            # Search by school, then by a name; the HTML name is text.
            d.find_element(By.ID, "q").send_keys("北校")
            self.go(d, By.ID, "search")
            self.assertEqual(d.find_element(By.ID, "total").text, "9")
            self.assertIn("<b>粗体</b>", d.find_element(By.ID, "pupils").text)
            self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#pupils b"), [])
            self.shot(d, "cn_pupils_search")
            d.find_element(By.ID, "q").clear()
            d.find_element(By.ID, "q").send_keys("王小明")
            self.go(d, By.ID, "search")
            links = d.find_elements(By.CSS_SELECTOR, "a.pupil-link")
            self.assertEqual([a.text for a in links], ["wang.xm"])
            self.go(d, By.CSS_SELECTOR, "a.pupil-link")
            self.assertEqual(d.find_element(By.ID, "pupil-account").text, "wang.xm")
            self.assertEqual(d.find_element(By.ID, "name").get_attribute("value"), "王小明")
            self.assertEqual(d.find_element(By.ID, "status").text, "可以登录")  # never signed in
            self.shot(d, "cn_pupil")

            # Give course B.
            d.find_element(By.CSS_SELECTOR, "#course option[value=B]").click()
            self.set_value(d, "expiry", "2099-01-31")
            self.go(d, By.ID, "give-course")
            self.assertEqual(d.find_element(By.ID, "notice").text, "课程已保存。")
            self.assertIn("B级课程 (B)", d.find_element(By.ID, "courses").text)
            self.assertIn("2099-01-31", d.find_element(By.ID, "courses").text)
            reply = self.app_sign_in("wang.xm", "wang-pw1")
            self.assertEqual((reply[0], reply[4], reply[15]), ("1", "1", "2099-01-31"))

            # Reset the password: shown once, works in the app, asks for a change there.
            self.go(d, By.ID, "reset-password")
            password = d.find_element(By.ID, "new-password").text
            self.assertRegex(password, r"^[a-z0-9]{10}$")
            self.shot(d, "cn_pupil_password")
            reply = self.app_sign_in("wang.xm", password)
            self.assertEqual((reply[0], reply[26]), ("1", "1"))
            self.assertEqual(self.app_sign_in("wang.xm", "wang-pw1")[0], "3")
            d.get(d.current_url)  # the page again (a GET): the password is gone
            self.assertEqual(d.find_elements(By.ID, "new-password"), [])

            # A new pupil.
            d.get(self.url("/staff/pupils/new"))
            self.shot(d, "cn_pupil_new")
            d.find_element(By.ID, "account").send_keys("Zhao.Lei")
            d.find_element(By.ID, "name").send_keys("赵磊")
            d.find_element(By.ID, "school").send_keys("Kalo 南校")
            self.set_value(d, "expiry_PA", "2099-06-30")
            self.go(d, By.ID, "create")
            self.assertEqual(d.find_element(By.ID, "created-account").text, "zhao.lei")
            created = d.find_element(By.ID, "new-password").text
            self.shot(d, "cn_pupil_created")
            reply = self.app_sign_in("zhao.lei", created)
            self.assertEqual((reply[0], reply[9], reply[13]), ("1", "1", "赵磊"))

            # Many at once, one row refused.
            d.get(self.url("/staff/pupils/import"))
            self.shot(d, "cn_import")
            csv_path = os.path.join(b.profile, "pupils.csv")
            with open(csv_path, "w", encoding="utf-8-sig", newline="") as f:
                f.write("account,name,english_name,school,type,courses\r\n"
                        "csv.one,一号,One,Kalo 南校,n,A=2099-06-30\r\n"
                        "wang.xm,重复,,,,\r\n"
                        "csv.two,二号,Two,Kalo 南校,s,\"B=2099-06-30; PA=2099-06-30\"\r\n")
            d.find_element(By.ID, "file").send_keys(csv_path)
            self.go(d, By.ID, "upload")
            self.assertEqual(d.find_element(By.ID, "created-count").text, "2")
            self.assertEqual(d.find_element(By.ID, "refused-count").text, "1")
            refused = d.find_element(By.ID, "refused").text
            self.assertIn("3 wang.xm 这个账号已经存在。", refused)
            rows = d.find_elements(By.CSS_SELECTOR, "#created tbody tr")
            passwords = {r.find_element(By.TAG_NAME, "a").text: r.find_element(By.CSS_SELECTOR, ".secret").text
                         for r in rows}
            self.assertEqual(sorted(passwords), ["csv.one", "csv.two"])
            self.assertTrue(d.find_element(By.ID, "download").get_attribute("href").startswith("data:text/csv"))
            self.shot(d, "cn_import_result")
            for account, pw in passwords.items():
                self.assertEqual(self.app_sign_in(account, pw)[0], "1", account)

            # The switch turns the same page into the other script; sign-out ends the session.
            d.get(self.url("/staff/pupils"))
            self.go(d, By.CSS_SELECTOR, ".script-switch")
            self.assertEqual(d.find_element(By.TAG_NAME, "html").get_attribute("lang"), "zh-Hant-TW")
            self.assertEqual(d.find_element(By.CSS_SELECTOR, ".nav a.current").text, "學生")
            self.go(d, By.CSS_SELECTOR, ".sign-out button")
            self.assertTrue(d.current_url.endswith("/staff/sign-in"))
            d.get(self.url("/staff/pupils"))
            self.assertTrue(d.current_url.endswith("/staff/sign-in"))

            # Nothing shown once reached a log.
            for root, _, files in os.walk(self.env.dir):
                for name in files:
                    if name.endswith(".log"):
                        with open(os.path.join(root, name), "rb") as f:
                            text = f.read()
                        for secret in [password, created, STAFF_PASSWORD, *passwords.values()]:
                            self.assertNotIn(secret.encode(), text, name)
        finally:
            b.close()

    def test_every_page_in_traditional_script_and_on_a_tablet(self):
        b = Browser("zh-TW", 820, 1180)
        try:
            d = b.driver
            d.get(self.url("/staff/sign-in"))
            self.assertEqual(d.find_element(By.TAG_NAME, "html").get_attribute("lang"), "zh-Hant-TW")
            self.assertIn("教職員登入", d.find_element(By.TAG_NAME, "h1").text)
            self.shot(d, "tw_sign_in")
            self.sign_in(d)
            self.assertEqual(d.find_element(By.CSS_SELECTOR, ".nav a.current").text, "學生")
            self.shot(d, "tw_pupils")
            d.find_element(By.ID, "q").send_keys("north")
            self.go(d, By.ID, "search")
            self.assertEqual(d.find_element(By.ID, "total").text, "7")
            self.go(d, By.CSS_SELECTOR, "a.pupil-link")
            self.assertIn("B級課程 (B)", d.find_element(By.ID, "courses").text)
            self.shot(d, "tw_pupil")
            self.go(d, By.ID, "disable")
            self.assertEqual(d.find_element(By.ID, "notice").text, "帳號已停用。")
            self.shot(d, "tw_pupil_disabled")
            self.assertEqual(self.app_sign_in("north1", "north-pw1")[0], "3")
            self.go(d, By.ID, "enable")
            self.assertEqual(self.app_sign_in("north1", "north-pw1")[0], "1")
            d.get(self.url("/staff/pupils/new"))
            self.shot(d, "tw_pupil_new")
            d.get(self.url("/staff/pupils/import"))
            self.shot(d, "tw_import")
            d.get(self.url("/staff/no-such-page"))
            self.assertIn("找不到這個頁面", d.find_element(By.CSS_SELECTOR, ".message").text)
            self.shot(d, "tw_not_found")
        finally:
            b.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
