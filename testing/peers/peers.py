#!/usr/bin/env python3
"""Loopback peers for the tests: an HTTP server that records and echoes what
it receives and can misbehave on request, HTTPS servers with a certificate
the Wine prefix trusts and one it does not, and a real HTTP proxy
(tinyproxy). Writes the addresses to an env file and runs until stopped.

Paths the HTTP(S) servers answer:
  /echo..., / (the root)  200, body = the request as received (line, headers, body)
  /bytes/N                200, N bytes of a fixed pattern, with Content-Length
  /nolength/N             200, N bytes, no Content-Length, closed to end the body
  /chunked/N              200, N bytes in chunked encoding
  /longer/A/N             Content-Length A, but N > A bytes sent
  /short/A/N              Content-Length A, N < A bytes sent, then closed
  /reset/A/N              Content-Length A, N < A bytes sent, then the connection reset
  /chunkedlonger/A/N      Content-Length A, but N > A bytes sent chunked (the chunks decide the end)
  /longer/A/N/TAG, /chunkedlonger/A/N/TAG   the same, counting the body bytes sent under TAG
  /flaky/TAG/SIZE/CUT/BREAKS/HOW/VALIDATOR/RANGE
                          a body of SIZE pattern bytes whose first BREAKS answers (counted
                          under TAG) break after CUT % of SIZE: HOW is reset, close (FIN
                          before the end) or stall (silent for 40 s); VALIDATOR is etag,
                          weaketag, lastmod or none; RANGE says how "Range: bytes=N-" is
                          answered: honour (206 unless If-Range differs), changed (the body
                          and its validator change after the first answer, so the old
                          If-Range gets a 200 with the new body: a quarter of SIZE, the
                          pattern shifted by 100), elsewhere (206 whose Content-Range starts 100 bytes early),
                          ignore (always 200 with the whole body), overrun (a right 206,
                          chunked without Content-Length, going 1,000,000 bytes past the end),
                          drop (later requests closed unanswered), gone (later ones get 410)
  /sent/TAG               "REQUESTS BYTES RUNNING": answers under TAG, body bytes they sent,
                          answers still being sent
  /status/C               status C with a short body
  /stall/S                waits S seconds before answering
  /stallbody/S            announces 1000 bytes, sends 100, waits S seconds, sends the rest
  /redirect/PATH          302 to /PATH
  /answers/NAME/...       the update server stand-in (stand_ins/update_server)
Every request is also appended to requests.log (one JSON object a line).
"""
import argparse
import http.server
import json
import os
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "stand_ins", "update_server"))
import answers  # noqa: E402  the update server stand-in

def pattern_bytes(n):
    """n bytes of the tests' fixed pattern: byte i is i % 251."""
    return (bytes(range(251)) * (n // 251 + 1))[:n]


def shifted_bytes(n, shift):
    """n bytes of the pattern starting at its byte `shift`."""
    shift %= 251
    return pattern_bytes(n + shift)[shift:]


class Tally:
    """What the answers under one tag sent: the tests bound a transfer's traffic."""
    lock = threading.Lock()
    tags = {}

    @classmethod
    def begin(cls, tag):
        with cls.lock:
            t = cls.tags.setdefault(tag, {"requests": 0, "sent": 0, "running": 0})
            t["requests"] += 1
            t["running"] += 1
            return t["requests"] - 1

    @classmethod
    def add(cls, tag, n):
        with cls.lock:
            cls.tags[tag]["sent"] += n

    @classmethod
    def end(cls, tag):
        with cls.lock:
            cls.tags[tag]["running"] -= 1

    @classmethod
    def text(cls, tag):
        with cls.lock:
            t = cls.tags.get(tag, {"requests": 0, "sent": 0, "running": 0})
            return f"{t['requests']} {t['sent']} {t['running']}"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_path = None
    answers_dir = None
    log_lock = threading.Lock()

    def log_message(self, fmt, *args):  # quiet: requests.log is the record
        pass

    def _record(self, body):
        if not self.log_path:
            return
        entry = {"time": time.time(), "method": self.command, "path": self.path,
                 "headers": list(self.headers.items()), "body": body.decode("latin-1"),
                 "tls": isinstance(self.connection, ssl.SSLSocket)}
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def _send(self, code, body, headers=(), length=True):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        # Head and body in one write, so a small answer arrives as one block.
        self._headers_buffer.append(b"\r\n" + body)
        self.flush_headers()

    def _send_chunked(self, data, headers=()):
        self.send_response(200)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for i in range(0, len(data), 1000):
            piece = data[i:i + 1000]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")

    def _stream(self, n):
        # The pattern repeats every 251 bytes, so 1 MiB blocks cut at a multiple of 251 line up.
        block = pattern_bytes(251 * 4096)
        while n > 0:
            take = min(n, len(block))
            self.wfile.write(block[:take])
            n -= take

    def _write_counted(self, tag, data, chunked=False):
        """Writes the body in pieces, counting under `tag` what the socket took."""
        for i in range(0, len(data), 65536):
            piece = data[i:i + 65536]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            self.wfile.flush()
            Tally.add(tag, len(piece))

    def _longer_counted(self, tag, announced, sent, chunked):
        Tally.begin(tag)
        try:
            self.send_response(200)
            self.send_header("Content-Length", str(announced))
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            block = pattern_bytes(251 * 4096)
            while sent > 0:
                take = min(sent, len(block))
                self._write_counted(tag, block[:take], chunked)
                sent -= take
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass
        finally:
            self.close_connection = True
            Tally.end(tag)

    def _flaky(self, parts):
        tag, size, cut, breaks, how, validator, mode = parts[1], int(parts[2]), int(parts[3]), int(parts[4]), \
            parts[5], parts[6], parts[7]
        index = Tally.begin(tag)
        try:
            version = 2 if mode == "changed" and index > 0 else 1
            if version == 2:
                size //= 4  # shorter than what broke off, so a file not emptied shows
            tags = {"etag": ("ETag", f'"{tag}-v{version}"'), "weaketag": ("ETag", f'W/"{tag}-v{version}"'),
                    "lastmod": ("Last-Modified", f"Sat, 1{version} Dec 2026 10:00:00 GMT")}
            own = [tags[validator]] if validator in tags else []
            if index > 0 and mode == "drop":
                self.connection.close()
                self.close_connection = True
                return
            if index > 0 and mode == "gone":
                self._send(410, b"gone\r\n", own)
                return
            start, code = 0, 200
            asked = self.headers.get("Range", "")
            if asked.startswith("bytes=") and asked.endswith("-") and mode != "ignore":
                n = int(asked[6:-1])
                condition = self.headers.get("If-Range")
                if condition is None or (own and condition == own[0][1]):
                    code, start = 206, n
                    if mode == "elsewhere":
                        start = n - 100 if n >= 100 else n + 100
            body = shifted_bytes(size - start, start + (100 if version == 2 else 0))
            self.send_response(code)
            for k, v in own:
                self.send_header(k, v)
            if code == 206:
                self.send_header("Content-Range", f"bytes {start}-{size - 1}/{size}")
            if code == 206 and mode == "overrun":
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self._write_counted(tag, shifted_bytes(size - start + 1000000, start), True)
                self.wfile.write(b"0\r\n\r\n")
                return
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if index >= breaks:
                self._write_counted(tag, body)
                return
            self._write_counted(tag, body[:size * cut // 100])
            if how == "stall":
                time.sleep(40)
            elif how == "reset":
                # Time for the bytes to arrive, then a reset (a zero linger
                # time makes close send RST instead of FIN).
                time.sleep(1)
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        except OSError:
            self.close_connection = True
        finally:
            Tally.end(tag)

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self._record(body)
        parts = [p for p in self.path.split("?")[0].split("/") if p]
        kind = parts[0] if parts else ""
        nums = [int(p) for p in parts[1:] if p.isdigit()]
        if answers.handle(self, self.answers_dir, parts, body):
            return
        if kind in ("echo", ""):
            text = f"{self.command} {self.path} {self.request_version}\r\n".encode("latin-1")
            text += b"".join(f"{k}: {v}\r\n".encode("latin-1") for k, v in self.headers.items())
            text += b"\r\n" + body
            self._send(200, text, [("Content-Type", "text/plain")])
        elif kind == "bytes":
            n = nums[0]
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            self._stream(n)
        elif kind == "nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self._stream(nums[0])
            self.close_connection = True
        elif kind == "chunked":
            self._send_chunked(pattern_bytes(nums[0]))
        elif kind in ("longer", "chunkedlonger") and len(parts) == 4:
            self._longer_counted(parts[3], nums[0], nums[1], kind == "chunkedlonger")
        elif kind == "flaky" and len(parts) == 8:
            self._flaky(parts)
        elif kind == "sent" and len(parts) == 2:
            self._send(200, Tally.text(parts[1]).encode())
        elif kind in ("longer", "short"):
            announced, sent = nums[0], nums[1]
            self.send_response(200)
            self.send_header("Content-Length", str(announced))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(pattern_bytes(sent))
            self.wfile.flush()
            self.close_connection = True
        elif kind == "reset":
            announced, sent = nums[0], nums[1]
            self.send_response(200)
            self.send_header("Content-Length", str(announced))
            self.end_headers()
            self.wfile.write(pattern_bytes(sent))
            self.wfile.flush()
            # Time for the bytes to arrive, then a reset (a zero linger
            # time makes close send RST instead of FIN).
            time.sleep(1)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        elif kind == "chunkedlonger":
            self._send_chunked(pattern_bytes(nums[1]), [("Content-Length", str(nums[0]))])
        elif kind == "status":
            self._send(nums[0], f"status {nums[0]}\r\n".encode())
        elif kind == "stall":
            time.sleep(nums[0])
            self._send(200, b"late\r\n")
        elif kind == "stallbody":
            data = pattern_bytes(1000)
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(data[:100])
            self.wfile.flush()
            time.sleep(nums[0])
            self.wfile.write(data[100:])
        elif kind == "redirect":
            self._send(302, b"", [("Location", "/" + "/".join(parts[1:]))])
        else:
            self._send(404, b"no such path\r\n")

    do_GET = do_POST = do_HEAD = do_PUT = _handle


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Server6(Server):
    address_family = socket.AF_INET6


def run_openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    """A test CA and a localhost certificate it signs; a self-signed one nobody trusts."""
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)
    if not os.path.exists(p("ca.der")):
        run_openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj",
                    "/CN=Linora Test Root", "-keyout", p("ca.key"), "-out", p("ca.pem"),
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        with open(p("server.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
                    "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n")
        run_openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                    "-keyout", p("server.key"), "-out", p("server.csr"))
        run_openssl("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                    "-CAcreateserial", "-days", "3650", "-extfile", p("server.ext"), "-out", p("server.pem"))
        run_openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost", "-keyout", p("untrusted.key"), "-out", p("untrusted.pem"))
        run_openssl("x509", "-in", p("ca.pem"), "-outform", "der", "-out", p("ca.der"))
    return p


def serve(server):
    t = threading.Thread(target=server.serve_forever, daemon=True)
    t.start()
    return server.server_address[1]


def tls_server(cert, key):
    server = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    return server


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_proxy(folder):
    port = free_port()
    conf = os.path.join(folder, "tinyproxy.conf")
    log = os.path.join(folder, "tinyproxy.log")
    open(log, "w").close()
    os.chmod(log, 0o666)
    os.chmod(folder, 0o777)
    with open(conf, "w") as f:
        f.write(f"User nobody\nGroup nogroup\nPort {port}\nListen 127.0.0.1\nTimeout 600\n"
                f"LogFile \"{log}\"\nLogLevel Info\nMaxClients 100\nAllow 127.0.0.1\n"
                f"ViaProxyName \"tinyproxy\"\n")
    proc = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return proc, port, log
        except OSError:
            if proc.poll() is not None:
                raise RuntimeError("tinyproxy did not start")
            time.sleep(0.05)
    raise RuntimeError("tinyproxy did not listen")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True, help="session folder: certificates, logs, env file")
    ap.add_argument("--env", required=True, help="file to write the peer addresses to")
    ap.add_argument("--no-proxy", action="store_true")
    args = ap.parse_args()
    folder = os.path.abspath(args.dir)
    os.makedirs(folder, exist_ok=True)
    Handler.log_path = os.path.join(folder, "requests.log")
    Handler.answers_dir = os.path.join(folder, "answers")
    os.makedirs(Handler.answers_dir, exist_ok=True)
    cert = make_certificates(os.path.join(folder, "certs"))

    env = {"PEER_HTTP": f"127.0.0.1:{serve(Server(('127.0.0.1', 0), Handler))}",
           "PEER_HTTPS": f"localhost:{serve(tls_server(cert('server.pem'), cert('server.key')))}",
           "PEER_HTTPS_UNTRUSTED": f"localhost:{serve(tls_server(cert('untrusted.pem'), cert('untrusted.key')))}",
           "PEER_CA_DER": cert("ca.der"),
           "PEER_REQUEST_LOG": Handler.log_path,
           "PEER_ANSWER_DIR": Handler.answers_dir}
    try:  # an IPv6 literal in the URL; only where the machine has ::1
        env["PEER_HTTP6"] = f"[::1]:{serve(Server6(('::1', 0), Handler))}"
    except OSError:
        pass
    proxy = None
    if not args.no_proxy:
        proxy, port, log = start_proxy(folder)
        env["PEER_PROXY"] = f"127.0.0.1:{port}"
        env["PEER_PROXY_LOG"] = log

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    tmp = args.env + ".tmp"
    with open(tmp, "w") as f:
        f.writelines(f"{k}='{v}'\n" for k, v in env.items())
    os.replace(tmp, args.env)
    try:
        while not stop.wait(1):
            if proxy and proxy.poll() is not None:
                print("peers: tinyproxy ended", file=sys.stderr)
                return 1
    finally:
        if proxy:
            proxy.terminate()
            proxy.wait(5)
    return 0


if __name__ == "__main__":
    sys.exit(main())
