"""The demo update server's download counter.

The client reports the files it fetched as "dllist=NAME,NAME," (POST body, or
query string). Only names of files the catalogue serves are counted; others
are dropped unstored. Every report is one log line in "dlcnt.log" of the
state folder (tab-separated: UTC time, the client's address, the counted
names joined by ",", and "ignored=N" when N names were dropped), and one
transaction that adds 1 to the row of each counted name.

The counts live in SQLite ("counts.sqlite" in the state folder, WAL mode) or,
when several servers share them, in PostgreSQL: the setting is "sqlite:PATH"
or "postgresql:DSN" (a libpq connection string)."""
import os
import re
import sqlite3
import time

MAX_BODY = 8 * 1024
NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._\-]{0,127}")
LOG = "dlcnt.log"
TABLE = "CREATE TABLE IF NOT EXISTS counts (name TEXT PRIMARY KEY, count BIGINT NOT NULL)"


def names_of(text):
    """The names of the "dllist" pair; None when the report is malformed."""
    for pair in text.split("&"):
        key, _, value = pair.partition("=")
        if key == "dllist":
            names = [n for n in value.split(",") if n]
            return names if all(NAME.fullmatch(n) for n in names) else None
    return None


class Store:
    """One process's connection to the counts, opened on first use (after a
    server has forked its workers); the table is made when the store is."""

    def __init__(self, setting):
        kind, _, where = setting.partition(":")
        if kind not in ("sqlite", "postgresql") or not where:
            raise ValueError("counts setting must be sqlite:PATH or postgresql:DSN, not %r" % setting)
        self.kind, self.where = kind, where
        self.connection = None
        self.pid = None
        # The table is made once, before the workers start: PostgreSQL lets two
        # concurrent CREATE TABLE IF NOT EXISTS collide.
        self._connect(create=True)
        self.connection.close()
        self.connection = None

    def _connect(self, create=False):
        # A connection the database dropped (a restart, a fail-over) is opened anew.
        if self.connection is not None and self.pid == os.getpid() and not getattr(self.connection, "closed", 0):
            return self.connection
        if self.kind == "sqlite":
            # isolation_level None: the transaction below is ours, begun for writing at once.
            connection = sqlite3.connect(self.where, timeout=30, isolation_level=None)
            if create:
                connection.execute("PRAGMA journal_mode=WAL")
                connection.execute(TABLE)
        else:
            import psycopg2
            connection = psycopg2.connect(self.where)
            if create:
                with connection, connection.cursor() as cursor:
                    cursor.execute(TABLE)
        self.connection, self.pid = connection, os.getpid()
        return connection

    def add(self, names):
        """Adds 1 to each name's row, all in one transaction."""
        if not names:
            return
        connection = self._connect()
        if self.kind == "sqlite":
            sql = "INSERT INTO counts VALUES (?, 1) ON CONFLICT (name) DO UPDATE SET count = count + 1"
            connection.execute("BEGIN IMMEDIATE")
            try:
                connection.executemany(sql, [(n,) for n in names])
                connection.execute("COMMIT")
            except BaseException:
                connection.execute("ROLLBACK")
                raise
        else:
            sql = "INSERT INTO counts VALUES (%s, 1) ON CONFLICT (name) DO UPDATE SET count = counts.count + 1"
            # Rows locked in one order: two reports of the same names cannot deadlock.
            with connection, connection.cursor() as cursor:
                cursor.executemany(sql, [(n,) for n in sorted(names)])

    def counts(self):
        """{name: count}."""
        connection = self._connect()
        if self.kind == "sqlite":
            return dict(connection.execute("SELECT name, count FROM counts"))
        with connection, connection.cursor() as cursor:
            cursor.execute("SELECT name, count FROM counts")
            return dict(cursor.fetchall())


def record(store, state, offered, names, address):
    """Counts a report's offered names and logs it; returns the counted names."""
    counted = [n for n in names if n in offered]
    store.add(counted)
    line = "%s\t%s\t%s" % (time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), address, ",".join(counted))
    if len(counted) != len(names):
        line += "\tignored=%d" % (len(names) - len(counted))
    # One write on an appending descriptor: lines of concurrent reports never mix.
    fd = os.open(os.path.join(state, LOG), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, (line + "\n").encode("ascii"))
    finally:
        os.close(fd)
    return counted
