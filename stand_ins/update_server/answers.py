"""Stand-in for the update server: serves prepared answers and keeps the
requests it got, so tests can give an answer and read back the query.

A request to /answers/NAME/<any path> is answered with the file NAME.dat of
the answers folder (404 when there is none) and recorded as NAME.request:
a JSON object with the method, path, headers and body. While a file
NAME.hold lies beside it, the answer waits (at most a minute): a test holds
the client at that request until it has done what it wants done first.

A request to /answers/NAME/files/PATH is answered with the file at PATH
(FILE, or FOLDER/FILE ...) inside the folder NAME.files beside the answers
(404 when there is none): the update programs the answer names; FILE.sig
beside one is its publisher's signature.

A request to /answers/NAME/<any path ending in ".sig"> is answered with
NAME.dat.sig (404 when there is none) and not recorded: the signature of a
program served as an answer of its own."""
import json
import os
import time


def serve(handler, path, missing):
    """Sends the file at path, or 404 with the text missing."""
    if not os.path.isfile(path):
        handler._send(404, missing)
        return True
    with open(path, "rb") as f:
        handler._send(200, f.read(), [("Content-Type", "application/octet-stream")])
    return True


def handle(handler, folder, parts, body):
    """Answers a request whose path begins with /answers; False for other paths."""
    if not parts or parts[0] != "answers" or len(parts) < 2:
        return False
    name = os.path.basename(parts[1])
    os.makedirs(folder, exist_ok=True)
    if len(parts) >= 4 and parts[2] == "files":
        steps = parts[3:]
        if any(s in (".", "..") or "\\" in s for s in steps):
            handler._send(404, b"no such file\r\n")
            return True
        return serve(handler, os.path.join(folder, name + ".files", *steps), b"no such file\r\n")
    if parts[-1].endswith(".sig") and len(parts) > 2:
        return serve(handler, os.path.join(folder, name + ".dat.sig"), b"no signature\r\n")
    with open(os.path.join(folder, name + ".request"), "w", encoding="utf-8") as f:
        json.dump({"method": handler.command, "path": handler.path,
                   "headers": dict(handler.headers.items()), "body": body.decode("latin-1")}, f)
    hold = os.path.join(folder, name + ".hold")
    for _ in range(600):
        if not os.path.exists(hold):
            break
        time.sleep(0.1)
    answer = os.path.join(folder, name + ".dat")
    if not os.path.exists(answer):
        handler._send(404, b"no answer prepared\r\n")
        return True
    with open(answer, "rb") as f:
        handler._send(200, f.read(), [("Content-Type", "text/plain")])
    return True
