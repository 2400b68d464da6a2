#!/usr/bin/env bash
# The demo update server: lighttpd (Debian's) on loopback in front of the
# server's application (app/server.py) in long-lived gunicorn workers, with a
# configuration of its own in STATE, never the system services.
#   demo_server.sh start [OPTIONS] STATE PACKAGES [PORT]   prints the server's base URL
#   demo_server.sh stop STATE
# /cgi-bin/update.cgi and /cgi-bin/dlcnt/dlcnt.cgi answer the client;
# /packages/ serves what the PACKAGES folder's catalogue.tsv offers.
# Options:
#   --base-url URL    where the offered files are published (another host,
#                     https, a CDN); default http://127.0.0.1:PORT/packages/
#   --counts SETTING  sqlite:PATH (default: counts.sqlite in STATE) or postgresql:DSN
#   --cgi             one CGI process a request, as the server ran before; for
#                     the benchmark's comparison only (packages served unfiltered)
# STATE keeps the configuration, the logs, the counts and server.env
# (DEMO_URL, DEMO_PORT).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Debian's interpreter: gunicorn and psycopg2 are its packages.
python=/usr/bin/python3
action=${1:?start or stop}
shift
base_url= counts= cgi=
args=()
while [ $# -gt 0 ]; do
    case $1 in
    --base-url) base_url=${2:?}; shift 2 ;;
    --counts) counts=${2:?}; shift 2 ;;
    --cgi) cgi=1; shift ;;
    *) args+=("$1"); shift ;;
    esac
done
state=$(mkdir -p "${args[0]:?state folder}" && cd "${args[0]}" && pwd)

stop_pid() {  # FILE
    if [ -f "$1" ]; then
        local pid
        pid=$(cat "$1")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        rm -f "$1"
    fi
}

stop() {
    stop_pid "$state/lighttpd.pid"
    stop_pid "$state/gunicorn.pid"
    rm -f "$state/server.env" "$state/app.sock"
}

listening() {  # PYTHON-SOCKET-ADDRESS-EXPRESSION
    "$python" -c "import socket; s = socket.socket($1); s.settimeout(0.2); s.connect($2)" 2>/dev/null
}

start() {
    local packages port
    # Its real path: the application names files by theirs, and lighttpd
    # serves only those under it.
    packages=$(cd "${1:?packages folder}" && pwd -P)
    port=${2:-$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
    stop
    mkdir -p "$state/htdocs" "$state/uploads"
    export DEMO_PACKAGES=$packages DEMO_STATE=$state DEMO_BASE_URL=${base_url:-http://127.0.0.1:$port/packages/}
    export DEMO_COUNTS=${counts:-sqlite:$state/counts.sqlite}
    # No compiled files beside the sources.
    export PYTHONDONTWRITEBYTECODE=1
    local modules handlers
    if [ -n "$cgi" ]; then
        modules='"mod_alias", "mod_setenv", "mod_cgi"'
        handlers=$(cat <<CONF
alias.url = ("/cgi-bin/" => "$here/cgi-bin/", "/packages/" => "$packages/")
\$HTTP["url"] =~ "^/cgi-bin/" {
    cgi.assign = (".cgi" => "$python")
}
setenv.add-environment = ("DEMO_PACKAGES" => "$DEMO_PACKAGES", "DEMO_STATE" => "$DEMO_STATE",
                          "DEMO_BASE_URL" => "$DEMO_BASE_URL", "DEMO_COUNTS" => "$DEMO_COUNTS",
                          "PYTHONDONTWRITEBYTECODE" => "1")
CONF
)
    else
        modules='"mod_proxy"'
        # The application decides what of the packages folder is served; lighttpd sends the bytes,
        # and follows no link when it opens them: a file swapped for one after the catalogue was
        # read, or a signature beside a package, cannot lead out of the folder.
        handlers=$(cat <<CONF
server.follow-symlink = "disable"
proxy.server = (
    "/cgi-bin/" => (("host" => "$state/app.sock")),
    "/packages/" => (("host" => "$state/app.sock", "x-sendfile" => "enable",
                      "x-sendfile-docroot" => ("$packages/")))
)
CONF
)
        # Two workers a core: a query costs a fraction of a millisecond of CPU and no waiting
        # (lighttpd reads a whole request before it passes it on: a slow client holds no worker).
        # Its socket (umask) is for lighttpd, who runs as the same user, alone.
        (cd "$here/app" && "$python" -m gunicorn --bind "unix:$state/app.sock" --workers $(($(nproc) * 2)) \
            --preload --umask 0077 --pid "$state/gunicorn.pid" --daemon --capture-output --error-logfile "$state/app.log" \
            server:application)
        local up=
        for _ in $(seq 100); do
            if listening socket.AF_UNIX "'$state/app.sock'"; then up=1; break; fi
            sleep 0.1
        done
        if [ -z "$up" ]; then
            echo "demo_server: the application did not start" >&2
            cat "$state/app.log" >&2 2>/dev/null || true
            stop
            exit 1
        fi
    fi
    cat >"$state/lighttpd.conf" <<CONF
server.modules = ($modules, "mod_accesslog")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$state/htdocs"
server.pid-file = "$state/lighttpd.pid"
server.errorlog = "$state/error.log"
server.upload-dirs = ("$state/uploads")
accesslog.filename = "$state/access.log"
# In KB: a body announced larger is refused from its headers, before a byte of it is read.
server.max-request-size = 64
mimetype.assign = ("" => "application/octet-stream")
$handlers
CONF
    lighttpd -t -f "$state/lighttpd.conf" >/dev/null
    # -D keeps it in the foreground of its own background job; its pid is ours to stop.
    lighttpd -D -f "$state/lighttpd.conf" >"$state/lighttpd.out" 2>&1 &
    echo $! >"$state/lighttpd.pid"
    for _ in $(seq 100); do
        if listening "" "('127.0.0.1', $port)"; then
            printf 'DEMO_URL=http://127.0.0.1:%s\nDEMO_PORT=%s\n' "$port" "$port" >"$state/server.env"
            echo "http://127.0.0.1:$port"
            return 0
        fi
        sleep 0.1
    done
    echo "demo_server: lighttpd did not start" >&2
    cat "$state/lighttpd.out" "$state/error.log" "$state/app.log" >&2 2>/dev/null || true
    stop
    exit 1
}

case $action in
start) start "${args[1]:-}" "${args[2]:-}" ;;
stop) stop ;;
*) echo "usage: $0 start [--base-url URL] [--counts SETTING] [--cgi] STATE PACKAGES [PORT] | stop STATE" >&2; exit 2 ;;
esac
