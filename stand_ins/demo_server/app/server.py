"""The demo update server's application, as one WSGI callable that gunicorn
runs as long-lived workers behind lighttpd (and that the CGI scripts run one
request at a time, for comparison):

    /cgi-bin/update.cgi         the answer to the update query (answer.py)
    /cgi-bin/dlcnt/dlcnt.cgi    the download counter (counter.py)
    /packages/PATH              what the catalogue serves (catalogue.py); the
                                bytes are sent by lighttpd (X-Sendfile)

Set through the environment: DEMO_PACKAGES (the packages folder), DEMO_STATE
(log and counts), DEMO_BASE_URL (the address under which the packages folder
is published, ending in "/"; it may be another host, such as a CDN, and is
never taken from the request), DEMO_COUNTS ("sqlite:PATH" or
"postgresql:DSN"; default SQLite in the state folder)."""
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import answer  # noqa: E402
import catalogue  # noqa: E402
import counter  # noqa: E402


class Settings:
    def __init__(self, environ):
        self.packages = environ.get("DEMO_PACKAGES", "")
        self.state = environ.get("DEMO_STATE", ".")
        self.base_url = environ.get("DEMO_BASE_URL", "")
        if not self.base_url.endswith("/"):
            raise ValueError("DEMO_BASE_URL must be set and end in '/': %r" % self.base_url)
        self.counts = environ.get("DEMO_COUNTS") or "sqlite:" + os.path.join(self.state, "counts.sqlite")


def request_text(environ, limit):
    """The raw query: the POST body, else the query string; None when the body is over the limit."""
    if environ.get("REQUEST_METHOD") == "POST":
        try:
            length = int(environ.get("CONTENT_LENGTH") or 0)
        except ValueError:
            return None
        if length < 0 or length > limit:
            return None
        return environ["wsgi.input"].read(length).decode("latin-1") if length else ""
    return environ.get("QUERY_STRING", "")


def client_address(environ):
    # lighttpd appends the peer's address last; what a client wrote before it is its own claim.
    forwarded = environ.get("HTTP_X_FORWARDED_FOR", "")
    return forwarded.rsplit(",", 1)[-1].strip() or environ.get("REMOTE_ADDR") or "-"


class Application:
    def __init__(self, environ=os.environ, live=True):
        self.settings = Settings(environ)
        # Live: the catalogue is kept and read again only when it changes.
        self.catalogue = catalogue.LiveCatalogue(self.settings.packages) if live else None
        self.store = counter.Store(self.settings.counts)

    def current(self):
        if self.catalogue:
            return self.catalogue.get()
        return catalogue.Catalogue(self.settings.packages)

    def __call__(self, environ, start_response):
        # gunicorn hands over the whole path as PATH_INFO, a CGI its script's name as SCRIPT_NAME.
        path = environ.get("SCRIPT_NAME", "") + environ.get("PATH_INFO", "")
        if path == "/cgi-bin/update.cgi":
            status, body, headers = self.update(environ)
        elif path == "/cgi-bin/dlcnt/dlcnt.cgi":
            status, body, headers = self.count(environ)
        elif path.startswith("/packages/") and environ.get("REQUEST_METHOD") in ("GET", "HEAD"):
            status, body, headers = self.package(path[len("/packages/"):])
        else:
            status, body, headers = "404 Not Found", b"not found\r\n", []
        headers = headers or [("Content-Type", "text/plain")]
        start_response(status, headers + [("Content-Length", str(len(body)))])
        return [body]

    def update(self, environ):
        headers = [("Content-Type", answer.CONTENT_TYPE)]
        text = request_text(environ, answer.MAX_BODY)
        if text is None:
            return "413 Request Entity Too Large", answer.encode(["result=9"]), headers
        try:
            offered = self.current()
        except (OSError, ValueError) as e:
            catalogue.log("no catalogue: %s" % e)
            return "500 Internal Server Error", answer.encode(["result=9"]), headers
        lines = answer.answer(answer.parse(text), offered, self.settings.base_url)
        return "200 OK", answer.encode(lines), headers

    def count(self, environ):
        text = request_text(environ, counter.MAX_BODY)
        names = counter.names_of(text) if text is not None else None
        if names is None:
            return "400 Bad Request", b"result=9\r\n", []
        try:
            offered = self.current().names
        except (OSError, ValueError) as e:
            catalogue.log("no catalogue: %s" % e)
            return "500 Internal Server Error", b"result=9\r\n", []
        counter.record(self.store, self.settings.state, offered, names, client_address(environ))
        return "200 OK", b"result=0\r\n", []

    def package(self, relative):
        # PEP 3333 hands the path over as latin-1 characters of its bytes.
        try:
            relative = relative.encode("latin-1").decode("utf-8")
            served = self.current().served(relative)
        except (OSError, ValueError):
            served = None
        if served is None:
            return "404 Not Found", b"not found\r\n", []
        return "200 OK", b"", [("Content-Type", "application/octet-stream"), ("X-Sendfile", urllib.parse.quote(served))]


def application(environ, start_response):
    """gunicorn's entry; made when gunicorn loads this module, before it forks its
    workers (--preload), so that a wrong setting stops the start."""
    return _application(environ, start_response)


# Not in a CGI script (which makes its own for its one request), nor on a mere import.
_application = Application() if "DEMO_PACKAGES" in os.environ and "GATEWAY_INTERFACE" not in os.environ else None
