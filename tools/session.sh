#!/usr/bin/env bash
# Starts or stops what a test run needs around the build: an Xvfb display,
# the build's Wine prefix (created once, trusting the test CA), a persistent
# wineserver so that each test process starts fast, and the loopback peers.
# The wrapper build/wine-run.sh reads build/session/session.env.
# What keeps running is detached from the caller (own session, stdin from
# /dev/null, output into build/session/*.log), so `start | tail` ends.
#   tools/session.sh start BUILD_DIR
#   tools/session.sh stop BUILD_DIR
set -euo pipefail
action=${1:?start or stop}
build=$(cd "${2:?build folder}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
session=$build/session
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEARCH=win64

stop() {
    # Wine first: its processes hold the display.
    wineserver -k 2>/dev/null || true
    for f in peers xvfb; do
        if [ -f "$session/$f.pid" ]; then
            kill "$(cat "$session/$f.pid")" 2>/dev/null || true
            rm -f "$session/$f.pid"
        fi
    done
    rm -f "$session/session.env"
}

start() {
    stop
    mkdir -p "$session"

    # A display of our own, the first number nobody uses.
    local n=90
    while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
    setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$session/xvfb.log" 2>&1 &
    echo $! >"$session/xvfb.pid"
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    export DISPLAY=:$n

    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "session: creating the Wine prefix (once, about 20 s)"
        LANG=ja_JP.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >>"$session/wine.log" 2>&1
        wineserver -w
    fi
    # The users run Windows 10; a new prefix says 7.
    if [ ! -f "$WINEPREFIX/.linora-win10" ]; then
        LANG=ja_JP.UTF-8 wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f </dev/null >>"$session/wine.log" 2>&1
        wineserver -w
        touch "$WINEPREFIX/.linora-win10"
    fi
    # The caption buttons' glyphs come from Marlett (Debian's fonts-wine); this
    # Wine does not look in its own font folder, it does in the prefix's.
    if [ -f /usr/share/wine/fonts/marlett.ttf ] && [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ]; then
        cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    fi
    # The server outlives this script: it must not hold the caller's output.
    setsid wineserver -p </dev/null >>"$session/wine.log" 2>&1
    # The desktop's explorer.exe is started by the first process that needs a
    # window and keeps that process's output open: let it be ours, not a test's.
    if [ -f "$build/bin/desktop_keeper.exe" ]; then
        DISPLAY=$DISPLAY setsid "$build/wine-run.sh" "$build/bin/desktop_keeper.exe" </dev/null >>"$session/wine.log" 2>&1 &
    fi

    rm -f "$session/peers.env"
    setsid python3 "$here/testing/peers/peers.py" --dir "$session" --env "$session/peers.env" \
        </dev/null >"$session/peers.log" 2>&1 &
    echo $! >"$session/peers.pid"
    for _ in $(seq 200); do [ -f "$session/peers.env" ] && break; sleep 0.1; done
    [ -f "$session/peers.env" ] || { echo "session: peers did not start" >&2; cat "$session/peers.log" >&2; exit 1; }

    { cat "$session/peers.env"; echo "DISPLAY='$DISPLAY'"; } >"$session/session.env"
    local ca
    ca=$(. "$session/peers.env"; echo "$PEER_CA_DER")
    if [ -x "$build/bin/trust_root.exe" ] || [ -f "$build/bin/trust_root.exe" ]; then
        # Any Wine service it starts stays: its output goes to the log, not to the caller.
        "$build/wine-run.sh" "$build/bin/trust_root.exe" "Z:${ca//\//\\}" </dev/null >>"$session/wine.log" 2>&1 ||
            { echo "session: trust_root.exe failed; see $session/wine.log" >&2; exit 1; }
    fi
    echo "session: display $DISPLAY, peers in $session/session.env"
}

case $action in
start) start ;;
stop) stop ;;
*) echo "usage: $0 start|stop BUILD_DIR" >&2; exit 2 ;;
esac
