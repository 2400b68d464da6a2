#!/usr/bin/env python3
"""The demo update server's download counter.

The client reports the files it fetched as "dllist=NAME,NAME," (POST body, or
query string). Each report is appended to "dlcnt.log" in DEMO_STATE as one
tab-separated line: UTC time, the client's address, the names joined by ",".
The totals per name are kept in "dlcnt.counts" ("NAME<TAB>COUNT" lines).
Names are plain file names; a report with anything else is refused whole."""
import fcntl
import os
import re
import sys
import time

MAX_BODY = 8 * 1024
NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._\-]{0,127}")


def respond(status, text):
    body = text.encode("ascii")
    sys.stdout.buffer.write(("Status: %s\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n"
                             % (status, len(body))).encode("ascii") + body)
    sys.stdout.buffer.flush()


def report_text():
    if os.environ.get("REQUEST_METHOD") == "POST":
        try:
            length = int(os.environ.get("CONTENT_LENGTH") or 0)
        except ValueError:
            return None
        if length < 0 or length > MAX_BODY:
            return None
        return sys.stdin.buffer.read(length).decode("latin-1")
    return os.environ.get("QUERY_STRING", "")


def names_of(text):
    """The names of the "dllist" pair; None when the report is malformed."""
    for pair in text.split("&"):
        key, _, value = pair.partition("=")
        if key == "dllist":
            names = [n for n in value.split(",") if n]
            return names if all(NAME.fullmatch(n) for n in names) else None
    return None


def record(state, names):
    os.makedirs(state, exist_ok=True)
    with open(os.path.join(state, "dlcnt.lock"), "a") as lock:
        # Two clients may report at once: one writer at a time.
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        address = os.environ.get("REMOTE_ADDR", "-")
        with open(os.path.join(state, "dlcnt.log"), "a", encoding="ascii") as f:
            f.write("%s\t%s\t%s\n" % (stamp, address, ",".join(names)))
        counts_path = os.path.join(state, "dlcnt.counts")
        counts = {}
        if os.path.exists(counts_path):
            with open(counts_path, encoding="ascii") as f:
                for line in f:
                    name, _, count = line.rstrip("\n").partition("\t")
                    if name and count.isdigit():
                        counts[name] = int(count)
        for n in names:
            counts[n] = counts.get(n, 0) + 1
        # Written aside and renamed, so a crash never leaves half a file.
        with open(counts_path + ".new", "w", encoding="ascii") as f:
            f.writelines("%s\t%d\n" % item for item in sorted(counts.items()))
        os.replace(counts_path + ".new", counts_path)


def main():
    text = report_text()
    names = names_of(text) if text is not None else None
    if names is None:
        respond("400 Bad Request", "result=9\r\n")
        return
    record(os.environ.get("DEMO_STATE", "."), names)
    respond("200 OK", "result=0\r\n")


if __name__ == "__main__":
    main()
