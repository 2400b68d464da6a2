#!/usr/bin/env bash
# The demo update server: lighttpd (Debian's, with its CGI module) on
# loopback, with a configuration of its own in STATE, never the system service.
#   demo_server.sh start STATE PACKAGES [PORT]   prints the server's base URL
#   demo_server.sh stop STATE
# /cgi-bin/update.cgi and /cgi-bin/dlcnt/dlcnt.cgi answer the client;
# /packages/ serves the PACKAGES folder (its catalogue.tsv says what is offered).
# STATE keeps the configuration, the logs, the download counts and server.env
# (DEMO_URL, DEMO_PORT).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=${1:?start or stop}
state=$(mkdir -p "${2:?state folder}" && cd "$2" && pwd)

stop() {
    if [ -f "$state/lighttpd.pid" ]; then
        kill "$(cat "$state/lighttpd.pid")" 2>/dev/null || true
        rm -f "$state/lighttpd.pid"
    fi
    rm -f "$state/server.env"
}

start() {
    local packages port
    packages=$(cd "${1:?packages folder}" && pwd)
    port=${2:-$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
    stop
    mkdir -p "$state/htdocs"
    cat >"$state/lighttpd.conf" <<CONF
server.modules = ("mod_alias", "mod_setenv", "mod_cgi", "mod_accesslog")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$state/htdocs"
server.pid-file = "$state/lighttpd.pid"
server.errorlog = "$state/error.log"
accesslog.filename = "$state/access.log"
alias.url = ("/cgi-bin/" => "$here/cgi-bin/", "/packages/" => "$packages/")
\$HTTP["url"] =~ "^/cgi-bin/" {
    cgi.assign = (".cgi" => "/usr/bin/python3")
}
setenv.add-environment = ("DEMO_PACKAGES" => "$packages", "DEMO_STATE" => "$state")
mimetype.assign = ("" => "application/octet-stream")
CONF
    lighttpd -t -f "$state/lighttpd.conf" >/dev/null
    # -D keeps it in the foreground of its own background job; its pid is ours to stop.
    lighttpd -D -f "$state/lighttpd.conf" >"$state/lighttpd.out" 2>&1 &
    echo $! >"$state/lighttpd.pid"
    for _ in $(seq 100); do
        if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then
            printf 'DEMO_URL=http://127.0.0.1:%s\nDEMO_PORT=%s\n' "$port" "$port" >"$state/server.env"
            echo "http://127.0.0.1:$port"
            return 0
        fi
        sleep 0.1
    done
    echo "demo_server: lighttpd did not start" >&2
    cat "$state/lighttpd.out" "$state/error.log" >&2 2>/dev/null || true
    stop
    exit 1
}

case $action in
start) start "${3:-}" "${4:-}" ;;
stop) stop ;;
*) echo "usage: $0 start STATE PACKAGES [PORT] | stop STATE" >&2; exit 2 ;;
esac
