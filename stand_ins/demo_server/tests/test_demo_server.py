"""The demo update server as the client meets it: lighttpd started by its
script, the answers and the counter answering real HTTP requests."""
import contextlib
import hashlib
import os
import sqlite3
import subprocess
import tempfile
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "demo_server.sh")

CATALOGUE = [
    # kind, id, targets, file, title, contents
    ("update", "P2026B", "5.26", "P2026B.exe", "時刻表 2026年12月版", b"spring" * 100),
    ("update", "P2026C", "5.265-, 6", "P2026C.exe", "時刻表 2027年1月版", b"winter"),
    ("update", "P2025Z", "-5.25", "P2025Z.exe", "古い時刻表", b"old"),
    ("update", "TOOLS", "*", "tools/Tools Update.exe", "ツール", b"tools"),
    ("full", "FULL2026", "*", "full/LinoraSetup.exe", "Linora インストール", b"full" * 1000),
    ("bus", "BUSPRG", "*", "bus/BusUpdate.exe", "路線バスデータ", b"busprogram"),
    ("busdata", "26120101", "*", "bus/busdata-26120101.dat", "路線バスデータ", b"busdata"),
    # Never offered: outside the packages folder, or missing.
    ("update", "ESCAPE", "*", "../outside.exe", "外", b""),
    ("update", "MISSING", "*", "missing.exe", "無い", None),
]
COMPANY_FILES = {"bus/b101.dat": b"company 101", "bus/b205.dat": b"company 205"}


def read_counts(state):
    """{name: count} of the server's SQLite counts."""
    path = os.path.join(state, "counts.sqlite")
    if not os.path.exists(path):
        return {}
    with contextlib.closing(sqlite3.connect(path)) as db:
        return dict(db.execute("SELECT name, count FROM counts"))


class DemoServer(unittest.TestCase):
    OPTIONS = []  # demo_server.sh's options

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.packages = os.path.join(cls.work.name, "packages")
        cls.state = os.path.join(cls.work.name, "state")
        lines = []
        for kind, ident, targets, name, title, contents in CATALOGUE:
            lines.append("\t".join((kind, ident, targets, name, title)))
            if contents is not None:
                cls.write(name, contents)
        for name, contents in COMPANY_FILES.items():
            cls.write(name, contents)
        with open(os.path.join(cls.packages, "catalogue.tsv"), "w", encoding="utf-8") as f:
            f.write("# kind\tid\ttargets\tfile\ttitle\n\n" + "\n".join(lines) + "\nbroken line\n")
        cls.base = subprocess.run([SCRIPT, "start", *cls.OPTIONS, cls.state, cls.packages], check=True,
                                  capture_output=True, text=True).stdout.strip()

    @classmethod
    def tearDownClass(cls):
        subprocess.run([SCRIPT, "stop", cls.state], check=False)
        cls.work.cleanup()

    @classmethod
    def write(cls, name, contents):
        path = os.path.join(cls.packages, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(contents)

    def request(self, path, body=None, method="POST"):
        """(status, body) of a request sent as the client sends it."""
        data = body.encode("latin-1") if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/x-www-form-urlencoded"})
        try:
            with urllib.request.urlopen(req, timeout=20) as response:
                return response.status, response.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def query(self, body):
        status, answer = self.request("/cgi-bin/update.cgi", body)
        self.assertEqual(status, 200)
        text = answer.decode("cp932")
        self.assertTrue(text.endswith("\r\n") or not text)
        return text.split("\r\n")[:-1]

    def offered(self, lines):
        """The titles and their files' URLs, in answer order."""
        return [(l[6:], lines[i + 1][4:]) for i, l in enumerate(lines) if l.startswith("title=")]

    def url(self, name):
        return self.base + "/packages/" + name.replace(" ", "%20")

    def test_a_session_gets_what_is_not_installed_and_fits_its_version(self):
        cases = [
            # ver, ins, expected titles
            ("5.26", "P2026A", ["時刻表 2026年12月版", "ツール"]),
            ("5.2649", "P2026A", ["時刻表 2026年12月版", "ツール"]),
            ("5.2699", "P2026A", ["時刻表 2026年12月版", "時刻表 2027年1月版", "ツール"]),
            ("5.27", "P2026A,P2026B", ["時刻表 2027年1月版", "ツール"]),
            ("5.265", "P2026A,P2026B", ["時刻表 2027年1月版", "ツール"]),
            ("6.1", "", ["時刻表 2027年1月版", "ツール"]),
            ("5.2", "", ["古い時刻表", "ツール"]),
            ("5.25xyz", "", ["古い時刻表", "ツール"]),
            ("5.27", "P2026B,P2026C,TOOLS", []),
            # No product version (no index file): only what fits every version.
            ("", "", ["ツール"]),
            ("x5", "", ["ツール"]),
        ]
        for ver, ins, titles in cases:
            with self.subTest(ver=ver, ins=ins):
                lines = self.query("os=win&osv=1000&product=LINORA&ver=%s&upd=6.3.1.1&rst=0&ins=%s&out=plane&bus=0"
                                   % (ver, ins))
                self.assertEqual(lines[0], "result=0")
                self.assertEqual([t for t, _ in self.offered(lines)], titles)

    def test_everything_installed_is_result_zero_alone(self):
        self.assertEqual(self.query("ver=5.27&ins=P2026B,P2026C,TOOLS&out=plane&bus=0"), ["result=0"])

    def test_each_file_has_url_size_and_sha256_of_what_is_served(self):
        lines = self.query("ver=5.26&ins=&bus=0")
        for i, line in enumerate(lines):
            if not line.startswith("url="):
                continue
            with self.subTest(url=line):
                self.assertTrue(lines[i + 1].startswith("size="))
                self.assertTrue(lines[i + 2].startswith("sha256="))
                with urllib.request.urlopen(line[4:], timeout=20) as response:
                    served = response.read()
                self.assertEqual(int(lines[i + 1][5:]), len(served))
                self.assertEqual(lines[i + 2][7:], hashlib.sha256(served).hexdigest())
        self.assertIn(("ツール", self.url("tools/Tools Update.exe")), self.offered(lines))

    def test_a_rescue_gets_the_full_installation_only(self):
        for body in ("ver=5.26&ins=P2026B&bus=0&Rec=1", "Rec=1", "bus=add-9-101&Rec=1&sf=1"):
            with self.subTest(body=body):
                self.assertEqual(self.offered(self.query(body)),
                                 [("Linora インストール", self.url("full/LinoraSetup.exe"))])

    def test_bus_flows_get_the_bus_program_first_and_the_data_when_older(self):
        bus_url = "bus_url=" + self.url("bus/busdata-26120101.dat")
        cases = [
            # bus value, expect the bus entry, expect bus_url
            ("add-9-101-205", True, True),
            ("add-17010101-101-205", True, True),  # reinstall: fixed old version
            ("add-26120101-101", True, False),  # companies up to date
            ("add-0", True, True),  # adding the first company
            ("9-101-205", True, True),  # a session of a client with old companies
            ("26120101-101", False, False),
            ("0", False, False),  # a session without companies
            ("add-x-1", False, False),  # malformed: ignored
        ]
        for bus, entry, data in cases:
            with self.subTest(bus=bus):
                lines = self.query("ver=5.27&ins=P2026B,P2026C,TOOLS&out=plane&bus=" + bus)
                self.assertEqual(("路線バスデータ", self.url("bus/BusUpdate.exe")) in self.offered(lines), entry)
                self.assertEqual(bus_url in lines, data)
                if data:
                    # bus_url follows the bus entry's file, so that entry carries the data.
                    self.assertEqual(lines[lines.index(bus_url) - 4], "title=路線バスデータ")
        # The company files lie in the bus program's folder.
        with urllib.request.urlopen(self.url("bus/b205.dat"), timeout=20) as response:
            self.assertEqual(response.read(), b"company 205")

    def test_the_add_flow_answer_is_the_bus_entry_alone(self):
        lines = self.query("ver=5.26&ins=&out=plane&bus=add-9-101")
        self.assertEqual(self.offered(lines)[0][0], "路線バスデータ")
        self.assertEqual(len(self.offered(lines)), 1)

    def test_titles_are_shift_jis(self):
        status, answer = self.request("/cgi-bin/update.cgi", "ver=5.26&ins=&bus=0")
        self.assertIn("title=時刻表 2026年12月版\r\n".encode("cp932"), answer)

    def test_a_query_string_is_read_as_a_body(self):
        status, answer = self.request("/cgi-bin/update.cgi?ver=5.26&ins=P2026B&bus=0", method="GET")
        self.assertEqual(status, 200)
        self.assertEqual([t for t, _ in self.offered(answer.decode("cp932").split("\r\n"))], ["ツール"])

    def test_catalogue_entries_outside_the_folder_or_missing_are_never_offered(self):
        text = "\r\n".join(self.query("ver=5.26&ins=&bus=0&Rec=0"))
        for name in ("outside", "missing", "外", "無い"):
            self.assertNotIn(name, text)

    def test_hostile_queries(self):
        cases = [
            ("x" * (64 * 1024 + 1), 413),
            ("ver=5.26&ins=\x00P2026B&bus=\x00", 200),
            ("&&&==&ver==&ins", 200),
            ("ver=99999999999999999999&bus=add-99999999999999999999", 200),
            ("bus=9-101-%0d%0atitle=injected", 200),
        ]
        for body, status in cases:
            with self.subTest(body=body[:40]):
                got, answer = self.request("/cgi-bin/update.cgi", body)
                self.assertEqual(got, status)
                self.assertNotIn(b"injected", answer)
                self.assertNotIn(b"\x00", answer)

    def test_the_counter_counts_offered_names_only(self):
        log = os.path.join(self.state, "dlcnt.log")
        before = read_counts(self.state)
        cases = [
            ("dllist=P2026B.exe,BusUpdate.exe,", 200),
            ("dllist=P2026B.exe,", 200),
            ("dllist=b101.dat,", 200),  # a company file beside the bus program
            # Well-formed names the catalogue does not serve: counted nowhere.
            ("dllist=junk1.exe,P2026B.exe,junk2.exe,", 200),
            ("dllist=catalogue.tsv,outside.exe,missing.exe,P2026B.exe.sig,", 200),
            ("dllist=..%2fx,", 400), ("dllist=../x,", 400), ("dllist=a\x00b,", 400), ("other=1", 400),
            ("dllist=" + "a," * 5000, 400),
        ]
        for body, status in cases:
            with self.subTest(body=body[:40]):
                got, answer = self.request("/cgi-bin/dlcnt/dlcnt.cgi", body)
                self.assertEqual(got, status)
        after = read_counts(self.state)
        added = {name: after[name] - before.get(name, 0) for name in after if after[name] != before.get(name, 0)}
        self.assertEqual(added, {"P2026B.exe": 3, "BusUpdate.exe": 1, "b101.dat": 1})
        self.assertLessEqual(set(after), {"P2026B.exe", "BusUpdate.exe", "b101.dat", "b205.dat"})
        with open(log, encoding="ascii") as f:
            reports = [line.rstrip("\n").split("\t") for line in f][-5:]
        self.assertEqual([r[2:] for r in reports], [["P2026B.exe,BusUpdate.exe"], ["P2026B.exe"], ["b101.dat"],
                                                     ["P2026B.exe", "ignored=2"], ["", "ignored=4"]])
        self.assertEqual(reports[0][1], "127.0.0.1")
        with open(log, encoding="ascii") as f:
            self.assertNotIn("junk", f.read())

if __name__ == "__main__":
    unittest.main()
