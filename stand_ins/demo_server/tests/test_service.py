"""The demo update server as a service: what it refuses of hostile requests,
what it serves of the packages folder, the catalogue as the package builder
wrote it and read again when it changes, and counts that lose nothing under
concurrent reports, in SQLite and in a real PostgreSQL."""
import concurrent.futures
import contextlib
import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

import test_demo_server as demo

sys.path.insert(0, os.path.join(demo.HERE, "..", "app"))
import catalogue  # noqa: E402

SIG = b"signature of "


class Served:
    """A server over the demo tests' catalogue; OPTIONS go to demo_server.sh."""
    OPTIONS = []
    setUpClass = demo.DemoServer.__dict__["setUpClass"]
    tearDownClass = demo.DemoServer.__dict__["tearDownClass"]
    write = demo.DemoServer.__dict__["write"]
    request = demo.DemoServer.request

    def counts(self):
        return demo.read_counts(self.state)

    def test_concurrent_reports_lose_no_count(self):
        before = self.counts()

        def reporter(_):
            for _ in range(500):
                status, _ = self.request("/cgi-bin/dlcnt/dlcnt.cgi", "dllist=P2026B.exe,BusUpdate.exe,junk.exe,")
                self.assertEqual(status, 200)

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            list(pool.map(reporter, range(8)))
        after = self.counts()
        self.assertEqual(after["P2026B.exe"] - before.get("P2026B.exe", 0), 4000)
        self.assertEqual(after["BusUpdate.exe"] - before.get("BusUpdate.exe", 0), 4000)
        self.assertNotIn("junk.exe", after)


class Hardened(Served, unittest.TestCase):
    def raw(self, path, head, body=b"", read_timeout=5):
        """The status line of a request written byte by byte, and the seconds it took."""
        port = int(self.base.rsplit(":", 1)[1])
        started = time.monotonic()
        with socket.create_connection(("127.0.0.1", port), timeout=read_timeout) as s:
            s.sendall(("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n" % (path, head)).encode("latin-1") + body)
            reply = s.recv(4096)
        return reply.split(b"\r\n", 1)[0].decode("latin-1"), time.monotonic() - started

    def test_a_body_over_the_limit_is_refused_from_its_headers(self):
        uploads = os.path.join(self.state, "uploads")
        cases = [
            # path, announced length, bytes sent, expected status
            ("/cgi-bin/update.cgi", 300 * 1024 * 1024, 0, "413"),
            ("/cgi-bin/update.cgi", 300 * 1024 * 1024, 65536, "413"),
            ("/cgi-bin/dlcnt/dlcnt.cgi", 300 * 1024 * 1024, 0, "413"),
            ("/cgi-bin/update.cgi", 65537, 65537, "413"),
            ("/cgi-bin/update.cgi", 65536, 65536, "200"),
        ]
        for path, announced, sent, status in cases:
            with self.subTest(path=path, announced=announced, sent=sent):
                line, seconds = self.raw(path, "Content-Type: application/x-www-form-urlencoded\r\n"
                                         "Content-Length: %d\r\n" % announced, b"x" * sent)
                self.assertEqual(line.split(" ")[1], status, line)
                # Answered at once, without waiting for a body that never comes.
                self.assertLess(seconds, 2)
                self.assertEqual(os.listdir(uploads), [])

    def test_a_hostile_host_changes_nothing(self):
        body = "ver=5.26&ins=&bus=add-9-101"
        _, expected = self.request("/cgi-bin/update.cgi", body)
        self.assertIn(("url=" + self.base + "/packages/").encode("ascii"), expected)
        for headers in ({"Host": "evil.example"}, {"Host": "evil.example:8443"}, {"Host": "[::1]:1"},
                        {"X-Forwarded-Host": "evil.example", "X-Forwarded-Proto": "https"},
                        {"Forwarded": "host=evil.example;proto=https"}, {"X-Host": "evil.example"}):
            with self.subTest(headers=headers):
                req = urllib.request.Request(self.base + "/cgi-bin/update.cgi", data=body.encode("ascii"),
                                             headers=dict(headers, **{"Content-Type": "text/plain"}))
                with urllib.request.urlopen(req, timeout=20) as response:
                    self.assertEqual(response.read(), expected)

    def test_the_logged_address_is_the_one_lighttpd_saw(self):
        log = os.path.join(self.state, "dlcnt.log")
        for claim in ("6.6.6.6", "6.6.6.6, 7.7.7.7", "evil\tname"):
            with self.subTest(claim=claim):
                req = urllib.request.Request(self.base + "/cgi-bin/dlcnt/dlcnt.cgi", data=b"dllist=P2026C.exe,",
                                             headers={"X-Forwarded-For": claim})
                with urllib.request.urlopen(req, timeout=20) as response:
                    self.assertEqual(response.status, 200)
                with open(log, encoding="ascii") as f:
                    self.assertEqual(f.readlines()[-1].split("\t")[1:], ["127.0.0.1", "P2026C.exe\n"])

    def test_only_offered_files_and_their_signatures_are_served(self):
        for name in ("P2026B.exe.sig", "bus/b101.dat.sig", "unlisted.exe.sig", "missing.exe.sig",
                     "catalogue.tsv.sig", "P2026B.exe.sig.sig"):
            self.write(name, SIG + name.encode("ascii"))
        for name in ("unlisted.exe", "notes.txt", "src/P2026B/Brevant.INF", "tools/other.exe"):
            self.write(name, b"not offered")
        os.symlink(os.path.join(self.work.name, "outside.exe"), os.path.join(self.packages, "bus", "link.dat"))
        # A signature beside an offered package that leads out of the folder.
        os.symlink(os.path.join(self.work.name, "outside.exe"), os.path.join(self.packages, "P2025Z.exe.sig"))
        self.write("../outside.exe", b"outside")
        cases = [
            # path under /packages/, status, body
            ("P2026B.exe", 200, b"spring" * 100),
            ("P2026B.exe.sig", 200, SIG + b"P2026B.exe.sig"),
            ("P2026C.exe.sig", 404, None),  # no signature beside it
            ("tools/Tools%20Update.exe", 200, b"tools"),
            ("bus/b101.dat", 200, b"company 101"),  # a company file
            ("bus/b101.dat.sig", 200, SIG + b"bus/b101.dat.sig"),
            ("bus/b205.dat.sig", 404, None),
            ("bus/link.dat", 404, None),  # beside the bus program, but leads out of the folder
            ("P2025Z.exe.sig", 404, None),  # likewise
            ("catalogue.tsv", 404, None),
            ("catalogue.tsv.sig", 404, None),
            ("unlisted.exe", 404, None),
            ("unlisted.exe.sig", 404, None),
            ("missing.exe.sig", 404, None),
            ("P2026B.exe.sig.sig", 404, None),
            ("notes.txt", 404, None),
            ("src/P2026B/Brevant.INF", 404, None),
            ("tools/other.exe", 404, None),
            ("bus/", 404, None),
            ("%2e%2e/outside.exe", 404, None),
            ("..%2foutside.exe", 404, None),
            ("P2026B.exe%00", 404, None),
        ]
        for path, status, body in cases:
            with self.subTest(path=path):
                got, served = self.request("/packages/" + path, method="GET")
                self.assertIn(got, (400, 403, 404) if status == 404 else (status,))
                if body is not None:
                    self.assertEqual(served, body)
                else:
                    self.assertNotIn(b"outside", served)
        # A served file swapped for a link after the workers read the catalogue.
        for _ in range(8 * os.cpu_count()):
            self.assertEqual(self.request("/packages/bus/b205.dat", method="GET"), (200, b"company 205"))
        swapped = os.path.join(self.packages, "bus", "b205.dat")
        os.replace(swapped, swapped + ".old")
        os.symlink(os.path.join(self.work.name, "outside.exe"), swapped)
        try:
            for _ in range(8 * os.cpu_count()):
                got, served = self.request("/packages/bus/b205.dat", method="GET")
                self.assertIn(got, (403, 404))
                self.assertNotIn(b"outside", served)
        finally:
            os.replace(swapped + ".old", swapped)
        # Resuming a download: a range of a package.
        req = urllib.request.Request(self.base + "/packages/P2026B.exe", headers={"Range": "bytes=6-11"})
        with urllib.request.urlopen(req, timeout=20) as response:
            self.assertEqual((response.status, response.read()), (206, b"spring"))
        self.assertEqual(self.request("/packages/P2026B.exe", "x")[0], 404)


class Published(unittest.TestCase):
    """A catalogue as the package builder writes it, published under another
    address, and changed while the server runs."""
    request = demo.DemoServer.request

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.packages = os.path.join(cls.work.name, "packages")
        cls.state = os.path.join(cls.work.name, "state")
        os.makedirs(cls.packages)
        for name, contents in (("A.exe", b"a" * 10), ("B.exe", b"b" * 20), ("C.exe", b"c" * 30)):
            with open(os.path.join(cls.packages, name), "wb") as f:
                f.write(contents)
        cls.publish(cls.LINES)
        # Named through a link, as a publisher's folder may be.
        link = os.path.join(cls.work.name, "published")
        os.symlink(cls.packages, link)
        cls.base = subprocess.run([demo.SCRIPT, "start", "--base-url", "https://cdn.example.net/linora/",
                                   cls.state, link], check=True, capture_output=True, text=True).stdout.strip()

    tearDownClass = demo.DemoServer.__dict__["tearDownClass"]
    LINES = [
        # The builder's size and SHA-256 are answered as written: the package is not read.
        "update\tA\t*\tA.exe\tA\t10\t" + "1" * 64,
        "update\tB\t*\tB.exe\tB\t21\t" + "2" * 64,  # the file is not of that size
        "update\tC\t*\tC.exe\tC\t30\t" + "3" * 63,  # malformed SHA-256
        "update\tD\t*\tC.exe\tD\t30\t" + "3" * 63 + "G",
        "update\tE\t*\tC.exe\tE\t-30\t" + "3" * 64,
        "update\tF\t*\tC.exe\tF\t30",  # six fields
        "update\tG\t*\tA.exe\x00\tG\t10\t" + "1" * 64,  # a NUL in the path
    ]

    @classmethod
    def publish(cls, lines):
        # Written aside and renamed, as a publisher's script should.
        with open(os.path.join(cls.packages, "catalogue.new"), "wb") as f:
            f.write("".join(line + "\n" for line in lines).encode("utf-8", errors="surrogateescape"))
        os.replace(os.path.join(cls.packages, "catalogue.new"), os.path.join(cls.packages, "catalogue.tsv"))

    def answer(self):
        status, body = self.request("/cgi-bin/update.cgi", "ver=5.26&ins=")
        return status, body.decode("cp932").split("\r\n")[:-1]

    def test_the_answer_carries_the_catalogues_values_under_the_configured_address(self):
        self.publish(self.LINES)
        self.assertEqual(self.answer(), (200, ["result=0", "title=A", "url=https://cdn.example.net/linora/A.exe",
                                               "size=10", "sha256=" + "1" * 64]))

    def test_a_folder_named_through_a_link_is_served(self):
        self.publish(self.LINES)
        self.assertEqual(self.request("/packages/A.exe", method="GET"), (200, b"a" * 10))

    def test_a_changed_catalogue_is_read_again(self):
        try:
            cases = [
                (["update\tC\t*\tC.exe\tC\t30\t" + "c" * 64], ["title=C"]),
                (["update\tC\t*\tC.exe\tC\t30\t" + "c" * 64, "update\tB\t*\tB.exe\tB\t20\t" + "b" * 64],
                 ["title=C", "title=B"]),
                (None, None),  # no catalogue: no answer
                (["update\tC\t*\tC.exe\tC\udcff\t30\t" + "c" * 64], None),  # not UTF-8: none either
                ([], []),
            ]
            for lines, titles in cases:
                with self.subTest(lines=lines):
                    if lines is None:
                        os.remove(os.path.join(self.packages, "catalogue.tsv"))
                    else:
                        self.publish(lines)
                    if titles is None:
                        self.assertEqual(self.answer(), (500, ["result=9"]))
                        continue
                    status, answer = self.answer()
                    self.assertEqual([l for l in answer if l.startswith("title=")], titles)
        finally:
            self.publish(self.LINES)


class CompanyFiles(unittest.TestCase):
    """The files beside a bus program at the top of the packages folder."""

    def test_a_link_beside_it_never_serves_the_catalogue_or_a_signature(self):
        with tempfile.TemporaryDirectory() as work:
            for name in ("BusUpdate.exe", "b101.dat", "P.exe.sig"):
                with open(os.path.join(work, name), "wb") as f:
                    f.write(b"x")
            with open(os.path.join(work, catalogue.CATALOGUE), "w", encoding="utf-8") as f:
                f.write("bus\tBUS\t*\tBusUpdate.exe\tBus\n")
            os.symlink(catalogue.CATALOGUE, os.path.join(work, "c101.dat"))
            os.symlink("P.exe.sig", os.path.join(work, "c102.dat"))
            served = catalogue.Catalogue(work)
            self.assertEqual(sorted(served.files), ["BusUpdate.exe", "b101.dat"])
            self.assertIsNone(served.served(catalogue.CATALOGUE))


def postgres_bin(name):
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/" + name))
    return found[-1] if found else shutil.which(name)


class PostgresCounts(Served, unittest.TestCase):
    """The counts in a PostgreSQL of the test's own, on a Unix socket in a
    private folder (PostgreSQL refuses to run as root: its user runs it)."""

    @classmethod
    def setUpClass(cls):
        cls.db = tempfile.mkdtemp(prefix="linora-pg-")
        shutil.chown(cls.db, "postgres", "postgres")
        as_postgres = ["runuser", "-u", "postgres", "--"]
        subprocess.run(as_postgres + [postgres_bin("initdb"), "-D", cls.db + "/data", "-U", "postgres",
                                      "--auth=trust"], check=True, capture_output=True)
        subprocess.run(as_postgres + [postgres_bin("pg_ctl"), "-D", cls.db + "/data", "-l", cls.db + "/log", "-w",
                                      "-o", "-c listen_addresses= -k " + cls.db, "start"],
                       check=True, capture_output=True)
        cls.dsn = "host=%s dbname=postgres user=postgres" % cls.db
        cls.OPTIONS = ["--counts", "postgresql:" + cls.dsn]
        try:
            demo.DemoServer.__dict__["setUpClass"].__func__(cls)
        except BaseException:
            cls.stop_postgres()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            demo.DemoServer.__dict__["tearDownClass"].__func__(cls)
        finally:
            cls.stop_postgres()

    @classmethod
    def stop_postgres(cls):
        subprocess.run(["runuser", "-u", "postgres", "--", postgres_bin("pg_ctl"), "-D", cls.db + "/data", "-w",
                        "-m", "fast", "stop"], check=False, capture_output=True)
        shutil.rmtree(cls.db, ignore_errors=True)

    def counts(self):
        import psycopg2
        with contextlib.closing(psycopg2.connect(self.dsn)) as db, db.cursor() as cursor:
            cursor.execute("SELECT to_regclass('counts') IS NOT NULL")
            if not cursor.fetchone()[0]:
                return {}
            cursor.execute("SELECT name, count FROM counts")
            return dict(cursor.fetchall())

    def test_counting_goes_on_after_the_database_restarts(self):
        def report(times):
            return [self.request("/cgi-bin/dlcnt/dlcnt.cgi", "dllist=P2025Z.exe,")[0] for _ in range(times)]

        ctl = ["runuser", "-u", "postgres", "--", postgres_bin("pg_ctl"), "-D", self.db + "/data", "-w"]
        self.assertEqual(set(report(40)), {200})
        # Its output to its log: the server it starts must not hold a pipe of ours.
        subprocess.run(ctl + ["-l", self.db + "/log", "-m", "fast", "restart"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A worker finds its connection dropped once (that report is lost), then opens another.
        after = report(40)
        self.assertLessEqual(after.count(500), 2 * len(os.sched_getaffinity(0)), after)
        self.assertEqual(self.counts()["P2025Z.exe"], 40 + after.count(200))

    def test_the_counts_are_in_postgresql_only(self):
        status, _ = self.request("/cgi-bin/dlcnt/dlcnt.cgi", "dllist=P2026C.exe,b205.dat,junk.exe,")
        self.assertEqual(status, 200)
        self.assertEqual({k: v for k, v in self.counts().items() if k in ("P2026C.exe", "b205.dat", "junk.exe")},
                         {"P2026C.exe": 1, "b205.dat": 1})
        self.assertFalse(os.path.exists(os.path.join(self.state, "counts.sqlite")))


if __name__ == "__main__":
    unittest.main()
