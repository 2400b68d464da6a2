"""What the demo update server offers: the catalogue "catalogue.tsv" of the
packages folder, one package a line, tab-separated:

    kind  id  targets  file  title  [size  sha256]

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
size, sha256
         as the package builder wrote them into the package's answer lines.
         A line without them has them measured from the file the first time
         it is offered (a catalogue written by hand).
Lines starting with "#" and empty lines are skipped; a line whose file is not
in the packages folder, or is not of the size it names, is never offered.

Besides the packages, the folder serves the bus program's company files (the
files beside it; the client builds their addresses from its folder) and the
detached signature "<file>.sig" of every file it serves. Nothing else of the
folder, the catalogue included, is served."""
import hashlib
import math
import os
import re
import sys

CATALOGUE = "catalogue.tsv"
KINDS = ("update", "full", "bus", "busdata")
SIGNATURE = ".sig"
SHA256 = re.compile(r"[0-9a-f]{64}")


def log(text):
    print("demo server: " + text, file=sys.stderr, flush=True)


class Package:
    def __init__(self, kind, ident, targets, path, title, size=None, sha256=None):
        self.kind, self.ident, self.targets, self.path, self.title = kind, ident, targets, path, title
        self.size, self.sha256 = size, sha256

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


def measure(path):
    """(size, SHA-256) of a file, read once."""
    digest = hashlib.sha256()
    size = 0
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
            size += len(block)
    return size, digest.hexdigest()


class Catalogue:
    """The catalogue of a packages folder as read at one moment."""

    def __init__(self, folder):
        self.folder = os.path.realpath(folder)
        self.packages = []
        self.files = {}  # served path (relative, "/"-separated) -> absolute path
        self.names = set()  # file names a download report may count
        self.stamp = stamp_of(self.folder)
        with open(os.path.join(self.folder, CATALOGUE), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                self._add(number, line.rstrip("\r\n"))
        for package in self.packages:
            if package.kind == "bus":
                self._add_company_files(os.path.dirname(package.path))

    def _inside(self, name):
        """The absolute path of a regular file named inside the folder, else None."""
        if "\0" in name:
            return None
        path = os.path.realpath(os.path.join(self.folder, name))
        if os.path.isabs(name) or os.path.commonpath([self.folder, path]) != self.folder or not os.path.isfile(path):
            return None
        return path

    def _add(self, number, line):
        if not line.strip() or line.startswith("#"):
            return
        fields = line.split("\t")
        if len(fields) not in (5, 7) or fields[0] not in KINDS:
            log("catalogue line %d ignored: %r" % (number, line))
            return
        kind, ident, targets, name, title = fields[:5]
        path = self._inside(name)
        if path is None:
            log("catalogue line %d ignored: no file %r in the packages folder" % (number, name))
            return
        size = sha256 = None
        if len(fields) == 7:
            if not (re.fullmatch(r"[0-9]{1,12}", fields[5]) and SHA256.fullmatch(fields[6])):
                log("catalogue line %d ignored: size or sha256 malformed" % number)
                return
            size, sha256 = int(fields[5]), fields[6]
            # A cheap look at the file: a package rebuilt after the catalogue was written is not offered.
            if os.path.getsize(path) != size:
                log("catalogue line %d ignored: %r is not of size %d" % (number, name, size))
                return
        relative = os.path.relpath(path, self.folder).replace(os.sep, "/")
        self.packages.append(Package(kind, ident, targets, relative, title, size, sha256))
        self._serve(relative, path)

    def _serve(self, relative, path):
        self.files[relative] = path
        self.names.add(os.path.basename(relative))

    def _add_company_files(self, folder):
        absolute = os.path.join(self.folder, folder)
        for entry in os.scandir(absolute):
            # Judged and served as what it leads to: a link beside the program
            # may name the catalogue, and lighttpd follows no link.
            path = os.path.realpath(entry.path)
            relative = os.path.relpath(path, self.folder).replace(os.sep, "/")
            name = os.path.basename(relative)
            if (name != CATALOGUE and not name.endswith(SIGNATURE) and os.path.isfile(path)
                    and os.path.dirname(relative) == folder.replace(os.sep, "/")):
                self._serve(relative, path)

    def complete(self):
        """Measures every package whose line named no size and SHA-256."""
        for package in self.packages:
            self.measured(package)
        return self

    def measured(self, package):
        """(size, SHA-256) of a package: the catalogue's, or measured once."""
        if package.sha256 is None:
            package.size, package.sha256 = measure(self.files[package.path])
        return package.size, package.sha256

    def served(self, relative):
        """The absolute path served for a path under /packages/, None when it is not served."""
        if relative in self.files:
            return self.files[relative]
        if relative.endswith(SIGNATURE) and relative[:-len(SIGNATURE)] in self.files:
            # One that is not there is lighttpd's 404.
            return self.files[relative[:-len(SIGNATURE)]] + SIGNATURE
        return None


def stamp_of(folder):
    """What changes when the catalogue file is rewritten or replaced."""
    try:
        st = os.stat(os.path.join(folder, CATALOGUE))
    except OSError:
        return None
    return st.st_ino, st.st_size, st.st_mtime_ns


class LiveCatalogue:
    """The catalogue a long-running server answers from: read once, read
    again when the file changes, every package measured when it is read, so
    that no query reads a package."""

    def __init__(self, folder):
        self.folder = folder
        self.current = None

    def get(self):
        """The current catalogue; raises OSError or ValueError (not UTF-8) when there is none."""
        if self.current is None or stamp_of(self.current.folder) != self.current.stamp:
            # One that cannot be read raises, and is tried again on the next query.
            self.current = Catalogue(self.folder).complete()
            log("catalogue read: %d packages" % len(self.current.packages))
        return self.current
