#!/usr/bin/env python3
"""The demo update server's answer to the client's update query.

The query arrives as a POST body (or, from a person's browser, as the query
string) of name=value pairs joined by "&", not percent-encoded. The answer is
"update.dat": Shift_JIS lines ending in CR LF.

What is offered comes from the catalogue "catalogue.tsv" in the packages
folder (DEMO_PACKAGES), one package a line, tab-separated:

    kind  id  targets  file  title

kind     update: an update package, offered while its id is not in "ins" and
                 the product version "ver" fits its targets;
         full: the full installation, offered alone for a rescue ("Rec=1");
         bus: the bus-data program, the first entry of the bus flows (its
              folder is where the company files lie);
         busdata: the bus-data package (id: its version), sent as "bus_url"
                  when the client's companies are older.
targets  the data versions it applies to, as the installer's "target" key
         writes them, joined by ",": "5.2" (at that precision), "-5.1" (up
         to), "5.3-" (from), "*" (any); "*" for the kinds but update.
file     a path inside the packages folder, served under /packages/.
Lines starting with "#" and empty lines are skipped."""
import hashlib
import math
import os
import re
import sys
import urllib.parse

MAX_BODY = 64 * 1024
CATALOGUE = "catalogue.tsv"
KINDS = ("update", "full", "bus", "busdata")


class Package:
    def __init__(self, kind, ident, targets, path, title):
        self.kind, self.ident, self.targets, self.path, self.title = kind, ident, targets, path, title

    def fits(self, version):
        """Whether the product's data version (a float, None when unknown) is a target."""
        for target in self.targets.split(","):
            target = target.strip()
            if target in ("*", ""):
                return True
            if version is None:
                continue
            try:
                if target.startswith("-"):
                    if float(target[1:]) >= version:
                        return True
                elif target.endswith("-"):
                    if version >= float(target[:-1]):
                        return True
                else:
                    # At the precision written: 5.2 is 5.2 up to just below 5.3.
                    scale = 10 ** len(target.partition(".")[2])
                    if math.floor(version * scale) / scale == float(target):
                        return True
            except ValueError:
                continue
        return False


def read_catalogue(folder):
    packages = []
    root = os.path.realpath(folder)
    with open(os.path.join(folder, CATALOGUE), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 5 or fields[0] not in KINDS:
                log("catalogue line %d ignored: %r" % (number, line))
                continue
            kind, ident, targets, name, title = fields
            path = os.path.realpath(os.path.join(root, name))
            # A catalogue names files of the packages folder, nothing beyond it.
            if os.path.isabs(name) or os.path.commonpath([root, path]) != root or not os.path.isfile(path):
                log("catalogue line %d ignored: no file %r in the packages folder" % (number, name))
                continue
            packages.append(Package(kind, ident, targets, os.path.relpath(path, root), title))
    return packages


def log(text):
    print("update.cgi: " + text, file=sys.stderr)


def query_text():
    """The raw query: the POST body as the server hands it over, else the query string."""
    if os.environ.get("REQUEST_METHOD") == "POST":
        try:
            length = int(os.environ.get("CONTENT_LENGTH") or 0)
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY:
            return None
        body = sys.stdin.buffer.read(length) if length else b""
        return body.decode("latin-1")
    return os.environ.get("QUERY_STRING", "")


def parse(text):
    """name=value pairs joined by "&"; a later pair replaces an earlier one."""
    params = {}
    for pair in text.split("&"):
        name, _, value = pair.partition("=")
        if name:
            params[name] = value
    return params


def data_version(text):
    """The "ver" value read as the installer reads JR_IDX.DAT: leading digits
    and one decimal point; None when there are none."""
    match = re.match(r"[0-9]*(\.[0-9]*)?", text or "")
    try:
        return float(match.group())
    except ValueError:
        return None


def number(text):
    return int(text) if re.fullmatch(r"[0-9]{1,10}", text or "") else None


def parse_bus(text):
    """The "bus" value: [add-]VERSION[-CODE...]; (adding, version, codes), None when absent or malformed."""
    if not text:
        return None
    adding = text.startswith("add-")
    parts = (text[4:] if adding else text).split("-")
    values = [number(p) for p in parts]
    if None in values:
        return None
    return adding, values[0], values[1:]


def base_url():
    host = os.environ.get("HTTP_HOST", "")
    if not re.fullmatch(r"[A-Za-z0-9.\-]+(:[0-9]{1,5})?|\[[0-9A-Fa-f:.]+\](:[0-9]{1,5})?", host):
        host = "%s:%s" % (os.environ.get("SERVER_NAME", "127.0.0.1"), os.environ.get("SERVER_PORT", "80"))
    return "http://%s/packages/" % host


def package_url(package):
    return base_url() + urllib.parse.quote(package.path.replace(os.sep, "/"))


def file_lines(folder, package):
    """The lines of one offered file: its address, size and SHA-256."""
    path = os.path.join(folder, package.path)
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            digest.update(block)
    return ["url=" + package_url(package), "size=%d" % os.path.getsize(path), "sha256=" + digest.hexdigest()]


def answer(params, packages, folder):
    lines = ["result=0"]
    installed = {i for i in params.get("ins", "").split(",") if i}
    version = data_version(params.get("ver"))
    bus = parse_bus(params.get("bus"))

    def offer(package):
        lines.append("title=" + package.title)
        lines.extend(file_lines(folder, package))

    data = next((p for p in packages if p.kind == "busdata"), None)
    newest = number(data.ident) if data else None
    companies_older = bus is not None and newest is not None and bus[1] < newest

    def bus_entry():
        program = next((p for p in packages if p.kind == "bus"), None)
        if program:
            offer(program)
            if companies_older:
                lines.append("bus_url=" + package_url(data))

    if params.get("Rec") == "1":
        for p in packages:
            if p.kind == "full" and p.fits(version):
                offer(p)
        return lines
    if bus and bus[0]:
        # The bus flows read the company folder from the first entry's first file.
        bus_entry()
        return lines
    for p in packages:
        if p.kind == "update" and p.ident not in installed and p.fits(version):
            offer(p)
    # A session updates the bus data of a client that has companies.
    if bus and bus[2] and companies_older:
        bus_entry()
    return lines


def respond(status, lines):
    body = "".join(line + "\r\n" for line in lines).encode("cp932", errors="replace")
    out = sys.stdout.buffer
    out.write(("Status: %s\r\nContent-Type: text/plain; charset=Shift_JIS\r\nContent-Length: %d\r\n\r\n"
               % (status, len(body))).encode("ascii"))
    out.write(body)
    out.flush()


def main():
    folder = os.environ.get("DEMO_PACKAGES", "")
    text = query_text()
    if text is None:
        respond("413 Request Entity Too Large", ["result=9"])
        return
    try:
        packages = read_catalogue(folder)
    except OSError as e:
        log("no catalogue: %s" % e)
        respond("500 Internal Server Error", ["result=9"])
        return
    respond("200 OK", answer(parse(text), packages, folder))


if __name__ == "__main__":
    main()
