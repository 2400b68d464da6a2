"""A whole update of the demo product, as the main job runs it: packages made
by the package builder, offered by the demo update server, fetched and run by
the real client started from the route planner, applied through Brevant, with
the planner closed and restarted; the dialogs answered by the demo driver."""
import contextlib
import os
import re
import sqlite3
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BUILD = os.environ.get("BUILD_DIR", os.path.join(ROOT, "build"))
WINE_RUN = os.path.join(BUILD, "wine-run.sh")
SERVER = os.path.join(ROOT, "stand_ins", "demo_server", "demo_server.sh")
DEMO = os.path.join(ROOT, "tools", "demo")
FOLDER = "C:\\linora e2e test"
KEY = "HKLM\\Software\\Orvane\\LinoraVER.5"


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.packages = os.path.join(cls.work.name, "packages")
        cls.state = os.path.join(cls.work.name, "state")
        port = free_port()
        url = "http://127.0.0.1:%d" % port
        env = dict(os.environ, BUILD_DIR=BUILD, DIST_DIR=os.path.join(BUILD, "demo-dist"))
        subprocess.run([os.path.join(DEMO, "make_packages.sh"), cls.packages, url], check=True,
                       capture_output=True, env=env)
        subprocess.run([SERVER, "start", cls.state, cls.packages, str(port)], check=True, capture_output=True)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", env["DIST_DIR"]], check=True, capture_output=True)
        subprocess.run([os.path.join(DEMO, "install_demo.sh"), "--server", url, "--folder", FOLDER], check=True,
                       capture_output=True, env=env)
        cls.folder = subprocess.run([WINE_RUN, "winepath", "-u", FOLDER], check=True, capture_output=True,
                                    text=True).stdout.strip().rstrip("/")
        cls.before = {name: os.stat(os.path.join(cls.folder, name)).st_mtime
                      for name in ("diagram/shinkan.jdi", "diagram/j_kinki.jdi")}
        cls.out = os.path.join(BUILD, "screenshots", "end-to-end")
        cls.session = subprocess.run([os.path.join(DEMO, "demo_run.sh"), cls.folder, cls.out, "planner"],
                                 capture_output=True, text=True, env=env, timeout=400)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([SERVER, "stop", cls.state], check=False)
        subprocess.run([WINE_RUN, "reg", "delete", KEY, "/f", "/reg:32"], check=False, capture_output=True)
        subprocess.run(["rm", "-rf", cls.folder], check=False)
        cls.work.cleanup()

    def read(self, name, encoding="cp932"):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read().decode(encoding)

    def test_the_session_went_through_every_dialog(self):
        self.assertEqual(self.session.returncode, 0, self.session.stdout + self.session.stderr)
        with open(os.path.join(self.out, "driver.txt"), encoding="utf-8") as f:
            steps = [line.split("\t")[0][3:] for line in f]
        for step in ("opening-information", "selection", "download", "closing-information", "planner-restarted"):
            self.assertIn(step, steps)
        for name in os.listdir(self.out):
            if name.endswith(".png"):
                self.assertGreater(os.path.getsize(os.path.join(self.out, name)), 1000, name)

    def test_the_packages_changed_the_product(self):
        # The timetable package replaced two files, the fare package added one; others untouched.
        self.assertIn("20261215 4 (2026-12)", self.read("diagram/shinkan.jdi"))
        self.assertIn("fare 2026-12", self.read("fare.dat"))
        self.assertNotEqual(os.stat(os.path.join(self.folder, "diagram/shinkan.jdi")).st_mtime,
                            self.before["diagram/shinkan.jdi"])
        self.assertEqual(os.stat(os.path.join(self.folder, "diagram/j_kinki.jdi")).st_mtime,
                         self.before["diagram/j_kinki.jdi"])
        self.assertIn("INSTALLED=P2026A,P2026B,P2026C\r\n", self.read("VESTRA.INI"))
        log = self.read("update.log").splitlines()
        self.assertRegex(log[0], r"^\d{8}\tP2026B\t\t時刻表 2026年12月版$")
        self.assertRegex(log[1], r"^\d{8}\tP2026C\t\t運賃データ 2026年12月版$")

    def test_the_counter_heard_and_the_planner_came_back(self):
        with open(os.path.join(self.state, "dlcnt.log"), encoding="ascii") as f:
            self.assertRegex(f.read(), r"\t127\.0\.0\.1\tP2026B\.exe,P2026C\.exe\n")
        with contextlib.closing(sqlite3.connect(os.path.join(self.state, "counts.sqlite"))) as db:
            self.assertEqual(dict(db.execute("SELECT name, count FROM counts")), {"P2026B.exe": 1, "P2026C.exe": 1})
        record = self.read("LINORA.RECORD", "utf-8")
        # Started with /update, asked to close, started again by the client.
        self.assertRegex(record, r"(?s)^started /update\r\n.*message 0x0463 wParam=0 lParam=0\r\nclosing\r\nstarted\r\n")

    def test_the_working_folder_is_gone(self):
        log = self.read("QUILLON.LOG")
        folders = set(re.findall(r"(C:\\users\\[^\\]+\\Temp\\ORV[0-9A-Fa-f]+\.tmp)", log))
        self.assertTrue(folders, "the log names no working folder")
        for folder in folders:
            unix = subprocess.run([WINE_RUN, "winepath", "-u", folder], capture_output=True,
                                  text=True).stdout.strip()
            self.assertFalse(os.path.exists(unix), folder)


if __name__ == "__main__":
    unittest.main()
