#!/usr/bin/env python3
"""The staff page end to end: a real browser (headless Chromium through Selenium) on the
school server behind its front, and the real app through the driver on the same server.

Staff sign in, create a pupil, give it a course, reset its password and add a note with a
clip on today's month (the clip plays on the note's page); the pupil signs in with the app and sees the course uncovered and the note on the
calendar; staff delete the note and the app no longer shows it. A note's text with HTML
in it is shown as text in the page and reaches the app as the same text. The calendar,
everyday-English and play-record pages are screenshot in both scripts (into
VORN_SCREENSHOT_DIR when set).

    staff_story_test.py BUILD_DIR
"""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from front_env import FrontEnv  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build")
STAFF, STAFF_PASSWORD = "teacher", "teacher-password-1"
HTML_SUBJECT = "<b>x</b><script>"


def at(value, path):
    """A value of the driver's dump by its path ("books/bookA"); a missing one fails by name."""
    for part in path.split("/"):
        if isinstance(value, list) and part.isdigit() and int(part) < len(value):
            value = value[int(part)]
        elif isinstance(value, dict) and part in value:
            value = value[part]
        else:
            raise AssertionError(f"the dump has no {path} (stopped at {part!r})")
    return value


def node(dump, name):
    """The object `name` of the dump's tree."""
    todo = [at(dump, "root")]
    while todo:
        n = todo.pop()
        if n.get("name") == name:
            return n
        todo.extend(n.get("children", []))
    raise AssertionError(f"the dump has no object {name}")


def make_clip(path):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=15",
                    "-t", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-movflags", "+faststart", path],
                   check=True, timeout=60)
    os.chmod(path, 0o644)


class StaffStory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium import webdriver  # Debian's python3-selenium, for /usr/bin/python3
        cls.shots = os.environ.get("VORN_SCREENSHOT_DIR") or tempfile.mkdtemp(prefix="vorn-staff-shots-")
        cls.own_shots = not os.environ.get("VORN_SCREENSHOT_DIR")
        os.makedirs(cls.shots, exist_ok=True)
        cls.env = FrontEnv(BUILD, extra_settings={"content_dir": "content"})
        cls.env.__enter__()
        try:
            make_clip(os.path.join(cls.env.dir, "content", "mp4", "A1P3.mp4"))
            cls.admin("staff-add", STAFF, "--name", "王老师", "--password", STAFF_PASSWORD)
            cls.profile = tempfile.mkdtemp(prefix="vorn-chromium-")
            opts = webdriver.ChromeOptions()
            opts.binary_location = "/usr/bin/chromium"
            for a in ("--headless=new", "--disable-dev-shm-usage", "--window-size=1280,1000",
                      f"--user-data-dir={cls.profile}", "--lang=zh-CN",
                      # The front's certificate is the test's own, made for this loopback run.
                      "--ignore-certificate-errors", "--autoplay-policy=no-user-gesture-required"):
                opts.add_argument(a)
            if os.geteuid() == 0:
                opts.add_argument("--no-sandbox")
            from selenium.webdriver.chrome.service import Service
            service = Service(executable_path="/usr/bin/chromedriver")
            cls.browser = webdriver.Chrome(options=opts, service=service)
            cls.browser.set_page_load_timeout(30)
        except BaseException:
            cls.env.close()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.quit()
        finally:
            cls.env.close()
            shutil.rmtree(cls.profile, ignore_errors=True)
            if cls.own_shots:
                shutil.rmtree(cls.shots, ignore_errors=True)

    @classmethod
    def admin(cls, *args):
        r = subprocess.run([os.path.join(BUILD, "server", "vorn_admin"), "--config", cls.env.conf, *args],
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise AssertionError(f"vorn_admin {args[0]}: {r.stderr}")
        return r.stdout

    # ---- the browser ----
    def url(self, path):
        return f"https://127.0.0.1:{self.env.port}{path}"

    def open(self, path):
        self.browser.get(self.url(path))
        return self.browser

    def find(self, css):
        from selenium.webdriver.common.by import By
        return self.browser.find_element(By.CSS_SELECTOR, css)

    def finds(self, css):
        from selenium.webdriver.common.by import By
        return self.browser.find_elements(By.CSS_SELECTOR, css)

    def sign_in(self):
        self.open("/staff/sign-in")
        self.find("#account").send_keys(STAFF)
        self.find("#password").send_keys(STAFF_PASSWORD)
        self.submit("#sign-in", "/staff/pupils")

    def script(self, code):
        """Puts the page into a script by its switch (cn or tw)."""
        self.open(f"/staff/script?to={code}&back=/staff/calendar")

    def shot(self, name):
        self.browser.save_screenshot(os.path.join(self.shots, name + ".png"))

    def submit(self, css, url_part):
        """Clicks a button that sends its form, and waits for the page it leads to: a mark put
        on the old page is gone and the new one has loaded."""
        from selenium.common.exceptions import WebDriverException
        from selenium.webdriver.support.ui import WebDriverWait
        self.browser.execute_script("window.vornOldPage = true")
        self.find(css).click()

        def arrived(b):
            try:
                return (b.execute_script("return window.vornOldPage === undefined && document.readyState") == "complete"
                        and url_part in b.current_url)
            except WebDriverException:  # between the two pages
                return False
        WebDriverWait(self.browser, 20).until(arrived)

    def select(self, css, value):
        from selenium.webdriver.support.ui import Select
        Select(self.find(css)).select_by_value(value)

    # ---- the app ----
    def app(self, account, password, steps, name, edition="cn"):
        """Signs in with the app in `edition` and runs `steps`; the dump at the end."""
        data = tempfile.mkdtemp(prefix="vorn-driver-", dir=self.env.dir)
        dump, menu = os.path.join(data, "dump.json"), os.path.join(data, "menu.json")
        # The Simplified edition's menu is its units page.
        script = (f"tap m_btnLang\ntap m_select{edition.upper()}\ntap inputUid\ntype " + account + "\ntap inputPwd\ntype " +
                  password + "\ntap m_submit\nwait-scene " + ("SelectMain" if edition == "tw" else "SelectA") + " 20\n" + f"dump {menu}\n" + steps + f"dump {dump}\n" +
                  f"screenshot {os.path.join(self.shots, name + '.png')}\n")
        driver = os.environ.get("VORN_DRIVER") or os.path.join(BUILD, "bin", "vorn_driver")
        r = subprocess.run([driver, "--api-host", f"https://127.0.0.1:{self.env.port}",
                            "--shared-key", self.env.key, "--extra-ca", self.env.cafile, "--data-dir",
                            os.path.join(data, "app"), "-"], input=script, capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        with open(menu) as f:
            self.menu = json.load(f)
        with open(dump) as f:
            return json.load(f)

    def calendar_day(self, day):
        first = datetime.date(day.year, day.month, 1)
        cell = (first.isoweekday() % 7) + day.day - 1
        return ("sleep 0.3\ntap-bound CalendarApp\nwait-scene Calendar 10\nwait-hidden m_loading 10\n"
                f"frames 2\ntap-bound showNote {cell}\nframes 2\n")

    # ---- the story ----
    def new_pupil(self, account):
        """Creates a pupil, gives it picture book A and resets its password, all in the browser;
        the password the page shows once."""
        self.open("/staff/pupils/new")
        self.find("#account").send_keys(account)
        self.find("#name").send_keys("李小龙")
        self.find("#school").send_keys("North School")
        box = self.find("input[name=must_change]")
        if box.is_selected():
            box.click()  # the app would open its password change first
        self.submit("#create", "/staff/pupils/new")
        self.assertEqual(self.find("#created-account").text, account)
        first = self.find("#new-password").text
        self.submit("#to-pupil", "/staff/pupils/")
        self.select("#course", "A")
        self.browser.execute_script("arguments[0].value = arguments[1]", self.find("#expiry"),
                                    (datetime.date.today() + datetime.timedelta(days=30)).isoformat())
        self.submit("#give-course", "/staff/pupils/")
        box = self.find("#password-form input[name=must_change]")
        if box.is_selected():
            box.click()
        self.submit("#reset-password", "/staff/pupils/")
        password = self.find("#new-password").text
        self.assertNotEqual(password, first)
        self.assertGreaterEqual(len(password), 6)
        self.shot("staff_story_pupil_cn")
        return password

    def test_a_note_added_by_staff_is_on_the_pupils_calendar_until_they_delete_it(self):
        today = datetime.date.today()
        self.sign_in()
        self.script("cn")
        password = self.new_pupil("kid01")
        self.open(f"/staff/calendar?month={today:%Y-%m}&day={today.day}")
        self.submit("#add-note", "/staff/calendar/note")
        self.find("#subject").send_keys(HTML_SUBJECT)
        self.find("#content").send_keys("先看影片 & 跟着唱")
        self.find("#subject_tw").send_keys("繁體主題")
        self.select("#unit", "A1")
        self.select("#page", "3")
        self.submit("#preview", "/staff/calendar/preview")
        # The clip plays from /content/ of the same origin, as the app would play it.
        self.assertEqual(self.find("#clip-code").text, "A1-3")
        video = self.find("#clip-video")
        self.assertTrue(video.get_attribute("src").endswith("/content/mp4/A1P3.mp4"))
        for _ in range(100):
            if self.browser.execute_script("return arguments[0].readyState >= 2 && arguments[0].videoWidth", video):
                break
            time.sleep(0.1)
        self.assertEqual(self.browser.execute_script("return arguments[0].videoWidth", video), 320,
                         "the clip did not load in the page")
        self.shot("staff_note_cn")
        self.submit("#save-note", "done=saved")
        # HTML in the note is text on the page: no <b> element, the script tag shown as written.
        subject = self.find("#day-panel .note-subject")
        self.assertEqual(subject.text, HTML_SUBJECT)
        self.assertEqual(self.finds("#day-panel .note-subject b"), [])
        self.shot("staff_calendar_cn")

        dump = self.app("kid01", password, self.calendar_day(today), "staff_story_app_calendar")
        self.assertEqual(at(dump, "books/bookA"), "1", "book A is uncovered")
        self.assertEqual(at(dump, "books/bookB"), "0")
        self.assertEqual(at(self.menu, "scene"), "SelectA")
        self.assertFalse(at(node(self.menu, "m_bookA"), "visible"), "the course given is uncovered on the menu")
        self.assertTrue(at(node(self.menu, "m_bookB"), "visible"))
        self.assertEqual(at(dump, "scene"), "Calendar")
        self.assertEqual(at(node(dump, "TextSubject (1)"), "text"), HTML_SUBJECT)
        self.assertEqual(at(node(dump, "m_note1"), "text"), "先看影片 & 跟着唱")
        self.assertEqual(at(node(dump, "m_btnPlayVideoText1"), "text"), "观看视频 (A1-3)")
        # The Traditional edition gets the Traditional subject; the content, written once, is
        # the same in both.
        dump = self.app("kid01", password, self.calendar_day(today), "staff_story_app_calendar_tw", "tw")
        self.assertEqual(at(dump, "books/bookA"), "1")
        self.assertEqual(at(node(dump, "TextSubject (1)"), "text"), "繁體主題")
        self.assertEqual(at(node(dump, "m_note1"), "text"), "先看影片 & 跟着唱")
        self.assertEqual(at(node(dump, "m_btnPlayVideoText1"), "text"), "觀看影片 (A1-3)")

        self.open(f"/staff/calendar?month={today:%Y-%m}&day={today.day}")
        self.submit("#day-panel .delete-note button", "done=deleted")
        self.assertEqual(self.finds("#day-panel .note"), [])
        dump = self.app("kid01", password, self.calendar_day(today), "staff_story_app_after_delete")
        self.assertNotEqual(at(node(dump, "TextSubject (1)"), "text"), HTML_SUBJECT)
        self.assertEqual(at(node(dump, "TextSubject (1)"), "text"), "无活动")

    def fetch(self, path):
        """GET with the browser's session, for what the browser would download."""
        import http.client
        cookie = self.browser.get_cookie("__Host-vorn_staff")["value"]
        conn = http.client.HTTPSConnection("127.0.0.1", self.env.port, context=self.env.tls_context(), timeout=30)
        conn.request("GET", path, headers={"Cookie": f"__Host-vorn_staff={cookie}"})
        res = conn.getresponse()
        out = res.status, dict((k.lower(), v) for k, v in res.getheaders()), res.read()
        conn.close()
        return out

    def test_play_records_by_pupil_unit_and_day_and_their_csv(self):
        import sqlite3
        day = datetime.datetime.combine(datetime.date.today(), datetime.time(9, 30))
        db = sqlite3.connect(os.path.join(self.env.dir, "vorn.db"))
        with db:
            db.execute("INSERT INTO accounts (account, name, school, login_hash, change_hash, created_at) "
                       "VALUES ('formula', '=HYPERLINK(\"http://x\",\"y\")', 'North, East', 'x', 'y', 0)")
            pid = db.execute("SELECT id FROM accounts WHERE account = 'formula'").fetchone()[0]
            for k, cname in enumerate(("A1P1", "A1P2", "C3P12")):
                db.execute("INSERT INTO play_records (account_id, deviceid, cname, edition, played_at) "
                           "VALUES (?, 'secret-device', ?, 'tw', ?)", (pid, cname, int(day.timestamp()) + k))
        db.close()
        self.sign_in()
        self.script("cn")
        self.open("/staff/records?pupil=formula")
        self.assertEqual(self.find("#totals").text, "3 次播放，1 名学生")
        self.assertEqual(len(self.finds("#records tbody tr")), 3)
        self.assertEqual(self.finds("#records tbody tr td")[2].text, '=HYPERLINK("http://x","y")')
        self.submit("#view-units", "view=units")
        self.assertEqual([r.text for r in self.finds("#records tbody tr")], ["A1 2 1", "C3 1 1"])
        self.shot("staff_records_units_data_cn")
        self.submit("#view-days", "view=days")
        self.assertEqual(self.finds("#records tbody tr")[0].text, f"{datetime.date.today():%Y-%m-%d} 3 1")
        status, headers, body = self.fetch(urllib.parse.urlparse(self.find("#download-csv").get_attribute("href"))
                                           ._replace(scheme="", netloc="").geturl())
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("text/csv"))
        self.assertIn("attachment", headers["content-disposition"])
        text = body.decode("utf-8")
        self.assertTrue(text.startswith("\ufeff时间,账号,姓名,英文名,学校,播放内容,版本\r\n"), text[:80])
        lines = text.split("\r\n")
        self.assertEqual(lines[1], f'{day:%Y-%m-%d %H:%M},formula,"\'=HYPERLINK(""http://x"",""y"")",,"North, East",C3P12,tw')
        self.assertEqual(len(lines), 5)  # header, three records, the end of the last line
        self.assertNotIn("secret-device", text, "a device id is as good as a session: never shown")

    def test_everyday_english_names_and_titles_reach_both_editions(self):
        self.sign_in()
        self.script("tw")
        self.open("/staff/everyday-english")
        for css, text in (("#name_cn-2", "家人"), ("#name_tw-2", "家人們"), ("#titles-2", "My family\nAt grandma's house\n")):
            self.find(css).clear()
            self.find(css).send_keys(text)
        self.submit("#save-2", "saved=2")
        self.assertEqual(self.find("#category-2 .message.ok").text, "類別 2 已儲存。")
        self.find("#name_cn-3").send_keys("A & B")
        self.find("#name_tw-3").send_keys("甲乙")
        self.find("#titles-3").send_keys("x")
        self.submit("#save-3", "/staff/everyday-english/save")
        self.assertIn("「&」", self.find("#category-3 .message.error").text)
        self.shot("staff_efl_refused_tw")
        for path, name in ((self.env.api_path(), "家人"), ("/api/api_video_android_141.php", "家人們")):
            status, _, body = self.env.request(self.env.sign_in_target().replace(self.env.api_path(), path))
            fields = body.decode("utf-8").split("|")
            self.assertEqual(fields[0], "1")
            self.assertEqual(fields[28].split("&")[1], name)
            self.assertEqual(fields[31:33], ["2", "My family&At grandma's house"])

    def test_a_full_month_refuses_one_more_note_and_a_note_moves_to_another_day(self):
        import sqlite3
        db = sqlite3.connect(os.path.join(self.env.dir, "vorn.db"))
        with db:
            db.executemany("INSERT INTO calendar_notes (school, year, month, day, subject, content, video) "
                           "VALUES (NULL, 2030, 5, ?, ?, '', '')", ((1 + i % 28, f"n{i}") for i in range(1000)))
            db.execute("INSERT INTO calendar_notes (school, year, month, day, subject, content, video) "
                       "VALUES ('North School', 2030, 6, 2, 'Moving note', '', 'B2P7')")
        db.close()
        self.sign_in()
        self.script("cn")
        self.open("/staff/calendar/note?date=2030-05-31")
        self.find("#subject").send_keys("one too many")
        self.submit("#save-note", "/staff/calendar/save")
        self.assertEqual(self.find("#note-error").text,
                         "这个月已有 1000 条该校学生可见的笔记，应用每月最多显示 1000 条。")
        self.shot("staff_note_month_full_cn")
        self.open("/staff/calendar?month=2030-06&day=2")
        self.assertIn("B2-7", self.find("#day-panel .note-clip").text)
        self.assertTrue(self.finds("#day-panel .badge.off"), "clip B2P7 has no file here: marked")
        move = self.find("#day-panel .move-note input[type=date]")
        self.browser.execute_script("arguments[0].value = '2030-06-20'", move)
        self.submit("#day-panel .move-note button", "done=moved")
        self.assertIn("month=2030-06&day=20", self.browser.current_url)
        self.assertEqual(self.find("#day-panel .note-subject").text, "Moving note")
        self.assertEqual(self.find('td.has-notes a.day-link').text, "20")
        # Into the full month: refused, the note stays on its day.
        move = self.find("#day-panel .move-note input[type=date]")
        self.browser.execute_script("arguments[0].value = '2030-05-03'", move)
        self.submit("#day-panel .move-note button", "/staff/calendar/move")
        self.assertIn("1000", self.find(".message.error").text)
        self.assertEqual(self.find("#month-heading").text, "2030年6月", "the refusal stays on the note's month")
        self.open("/staff/calendar?month=2030-06&day=20")
        self.assertEqual(self.find("#day-panel .note-subject").text, "Moving note")

    def test_every_page_in_both_scripts(self):
        today = datetime.date.today()
        self.sign_in()
        # Only the note's page, which plays a clip, may load media (from this origin).
        _, headers, _ = self.fetch("/staff/calendar/note?date=" + today.isoformat())
        self.assertIn("default-src 'none'", headers["content-security-policy"])
        self.assertTrue(headers["content-security-policy"].endswith("; media-src 'self'"))
        for path in ("/staff/calendar", "/staff/everyday-english", "/staff/records"):
            _, headers, _ = self.fetch(path)
            self.assertNotIn("media-src", headers["content-security-policy"], path)
        for code in ("cn", "tw"):
            self.script(code)
            self.open(f"/staff/calendar?month={today:%Y-%m}")
            self.assertEqual(self.find("html").get_attribute("lang"), "zh-Hans-CN" if code == "cn" else "zh-Hant-TW")
            self.shot(f"staff_calendar_month_{code}")
            self.open("/staff/calendar/note?date=" + today.isoformat())
            self.shot(f"staff_note_new_{code}")
            self.open("/staff/everyday-english")
            self.shot(f"staff_efl_{code}")
            for view in ("list", "pupils", "units", "days"):
                self.open("/staff/records?view=" + view)
                self.shot(f"staff_records_{view}_{code}")
            # On a tablet held upright and on a phone.
            for width, height in ((768, 1024), (390, 844)):
                self.browser.set_window_size(width, height)
                self.open(f"/staff/calendar?month={today:%Y-%m}")
                self.shot(f"staff_calendar_month_{code}_{width}")
            self.browser.set_window_size(1280, 1000)


if __name__ == "__main__":
    unittest.main()
