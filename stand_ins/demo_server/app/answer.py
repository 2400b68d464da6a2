"""The demo update server's answer to the client's update query.

The query arrives as a POST body (or, from a person's browser, as the query
string) of name=value pairs joined by "&", not percent-encoded. The answer is
"update.dat": Shift_JIS lines ending in CR LF. What is offered comes from the
catalogue (catalogue.py); the address of every offered file is the
configured base URL followed by the file's path in the packages folder."""
import re
import urllib.parse

MAX_BODY = 64 * 1024
CONTENT_TYPE = "text/plain; charset=Shift_JIS"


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


def answer(params, catalogue, base_url):
    """The answer's lines for a parsed query."""
    lines = ["result=0"]
    packages = catalogue.packages
    installed = {i for i in params.get("ins", "").split(",") if i}
    version = data_version(params.get("ver"))
    bus = parse_bus(params.get("bus"))

    def url(package):
        return base_url + urllib.parse.quote(package.path)

    def offer(package):
        size, sha256 = catalogue.measured(package)
        lines.extend(["title=" + package.title, "url=" + url(package), "size=%d" % size, "sha256=" + sha256])

    data = next((p for p in packages if p.kind == "busdata"), None)
    newest = number(data.ident) if data else None
    companies_older = bus is not None and newest is not None and bus[1] < newest

    def bus_entry():
        program = next((p for p in packages if p.kind == "bus"), None)
        if program:
            offer(program)
            if companies_older:
                lines.append("bus_url=" + url(data))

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


def encode(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp932", errors="replace")
