"""The demo installation as the suite meets it: laid out by install_demo.sh
in the build's Wine prefix, its route planner starting the real update client's
background check against the demo update server."""
import os
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BUILD = os.environ.get("BUILD_DIR", os.path.join(ROOT, "build"))
WINE_RUN = os.path.join(BUILD, "wine-run.sh")
SERVER = os.path.join(ROOT, "stand_ins", "demo_server", "demo_server.sh")
INSTALL = os.path.join(ROOT, "tools", "demo", "install_demo.sh")
FOLDER = "C:\\linora demo test"
KEY = "HKLM\\Software\\Orvane\\LinoraVER.5"


def unix_folder():
    return subprocess.run([WINE_RUN, "winepath", "-u", FOLDER], check=True, capture_output=True,
                          text=True).stdout.strip().rstrip("/")


class DemoInstallation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        packages = os.path.join(cls.work.name, "packages")
        os.makedirs(packages)
        with open(os.path.join(packages, "P2026B.exe"), "wb") as f:
            f.write(b"update")
        with open(os.path.join(packages, "catalogue.tsv"), "w", encoding="utf-8") as f:
            f.write("update\tP2026B\t5.26\tP2026B.exe\t時刻表 2026年12月版\n")
        cls.state = os.path.join(cls.work.name, "state")
        cls.url = subprocess.run([SERVER, "start", cls.state, packages], check=True, capture_output=True,
                                 text=True).stdout.strip()
        # The deliverables of this build, laid out as dist/ holds them.
        dist = os.path.join(BUILD, "demo-dist")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", dist], check=True, capture_output=True)
        cls.env = dict(os.environ, BUILD_DIR=BUILD, DIST_DIR=dist)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([SERVER, "stop", cls.state], check=False)
        subprocess.run([WINE_RUN, "reg", "delete", KEY, "/f", "/reg:32"], check=False, capture_output=True)
        subprocess.run(["rm", "-rf", unix_folder()], check=False)
        cls.work.cleanup()

    def install(self, installed):
        out = subprocess.run([INSTALL, "--server", self.url, "--folder", FOLDER, "--installed", installed],
                             check=True, capture_output=True, text=True, env=self.env).stdout
        self.assertEqual(out.strip(), FOLDER)
        return unix_folder()

    def read(self, folder, name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    def test_the_folder_looks_like_an_installation(self):
        folder = self.install("P2026A")
        for name in ("ZENTA.DLL", "LINORA.EXE", "Keldmar.EXE", "QUILLON.EXE", "Corvel.exe", "download.dll",
                     "logging.dll", "lumet.dll", "tablix.dll", "jikoku.idx", "diagram/shinkan.jdi"):
            self.assertTrue(os.path.isfile(os.path.join(folder, name)), name)
        index = self.read(folder, "JR_IDX.DAT")
        self.assertEqual(index[48:72], b"LINORA".ljust(24, b"\0"))
        self.assertEqual(index[72:80], b"5.26".ljust(8, b"\0"))
        self.assertEqual(self.read(folder, "VESTRA.INI").decode("ascii"),
                         "[QUILLON]\r\nUPDURL=%s/cgi-bin/update.cgi\r\nCNTURL=%s/cgi-bin/dlcnt/dlcnt.cgi\r\n"
                         "[MAIN]\r\nINSTALLED=P2026A\r\n" % (self.url, self.url))
        self.assertIn("東京都", self.read(folder, "lumet.dat").decode("cp932"))
        # The 32-bit view, where the installer (a 32-bit program) looks.
        query = subprocess.run([WINE_RUN, "reg", "query", KEY, "/v", "Path", "/reg:32"],
                               capture_output=True).stdout.decode("utf-8", errors="replace")
        self.assertIn(FOLDER, query)

    def test_the_planner_starts_the_clients_check_against_the_demo_server(self):
        cases = [
            # installed packages, check result the planner is told
            ("P2026A", "wParam=1 "),
            ("P2026A,P2026B", "wParam=-1 "),
        ]
        for installed, told in cases:
            with self.subTest(installed=installed):
                folder = self.install(installed)
                planner = subprocess.Popen([WINE_RUN, "LINORA.EXE", "/check"], cwd=folder,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    record = ""
                    for _ in range(600):
                        if os.path.exists(os.path.join(folder, "LINORA.RECORD")):
                            record = self.read(folder, "LINORA.RECORD").decode("utf-8")
                            if "message 0x0421" in record:
                                break
                        time.sleep(0.1)
                    self.assertIn("message 0x0421 " + told, record)
                finally:
                    planner.kill()
                    planner.wait()
                log = self.read(folder, "QUILLON.LOG").decode("cp932")
                for part in ("product=LINORA&ver=5.26&", "&ins=%s&" % installed, "&shi=20261201-3&",
                             "&jlo=20261101-1&", "&bus=26110101-101-102-140"):
                    self.assertIn(part, log)


if __name__ == "__main__":
    unittest.main()
