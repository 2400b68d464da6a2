#!/usr/bin/env bash
# The whole update, end to end, on this machine: installs what is missing,
# builds the suite (dist/ as the product folder holds it), starts the demo
# update server (lighttpd and its workers on loopback), builds the demo packages with the
# package builder, installs the demo product in the build's Wine prefix and
# runs a real update session in a Wine virtual desktop: the route planner
# starts QUILLON.EXE; opening information, start dialog, selection, download
# dialog (the package programs apply their packages through Brevant), closing
# information; the planner is closed and restarted. Then a second run through
# Corvel.exe finds nothing to update, and a rescue run (LINORA.EXE missing)
# installs the product from the full package. A fourth run meets an
# attacker's offer (a program with the right size and SHA-256 but without the
# publisher's signature): it is shown, downloaded and refused, and nothing of
# it runs. Headless, a driver presses the
# buttons and every step is photographed into the output folder; with
# --interactive a person clicks through on their own DISPLAY.
#   tools/main.sh [--interactive] [--no-build] [OUT]
# --no-build skips set-up and build (an existing build/ and dist/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
interactive=
build_first=1
out=
for a in "$@"; do
    case $a in
    --interactive) interactive=--interactive ;;
    --no-build) build_first= ;;
    -*) echo "usage: $0 [--interactive] [--no-build] [OUT]" >&2; exit 2 ;;
    *) out=$a ;;
    esac
done
if [ -n "$interactive" ] && [ -z "${DISPLAY:-}" ]; then
    echo "main: --interactive needs a display (DISPLAY)" >&2
    exit 2
fi
out=${out:-$root/demo-output}
if [ -n "$build_first" ]; then
    "$root/tools/setup.sh"
    BUILD_DIR=$build "$root/tools/build.sh" >/dev/null
    rm -rf "$root/dist"
    cmake --install "$build" --prefix "$root/dist" >/dev/null
fi

rm -rf "$out" && mkdir -p "$out"
out=$(cd "$out" && pwd)
state=$out/server
cleanup() {
    "$root/stand_ins/demo_server/demo_server.sh" stop "$state" || true
    "$root/tools/session.sh" stop "$build" >/dev/null || true
}
trap cleanup EXIT
"$root/tools/session.sh" start "$build" >/dev/null
mkdir -p "$out/packages"
# The packages' addresses name the server, so its port is chosen first.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
server=http://127.0.0.1:$port
echo "main: building the demo packages with package_builder.exe"
BUILD_DIR=$build "$root/tools/demo/make_packages.sh" "$out/packages" "$server" | iconv -f cp932 -t utf-8 | sed 's/^/  /'
"$root/stand_ins/demo_server/demo_server.sh" start "$state" "$out/packages" "$port" >/dev/null
echo "main: the demo update server runs at $server"

folder_win='C:\Program Files (x86)\Orvane\Linora'
BUILD_DIR=$build DIST_DIR=$root/dist "$root/tools/demo/install_demo.sh" --server "$server" --folder "$folder_win" >/dev/null
folder=$("$build/wine-run.sh" winepath -u "$folder_win" 2>/dev/null)
folder=${folder%/}
echo "main: the demo product is installed in $folder_win"

installed() { sed -n 's/^INSTALLED=\(.*\)\r$/\1/p' "$folder/VESTRA.INI"; }
listing() { (cd "$folder" && find . -type f ! -name '*.LOG' ! -name 'LINORA.RECORD' -printf '%p\t%s\t%TY-%Tm-%Td %TT\n' | sed 's/\.[0-9]*$//' | sort); }
before_installed=$(installed)
listing >"$out/files-before.txt"

run() {  # NAME planner|launcher
    echo "main: run '$1' (through the $2)"
    if ! BUILD_DIR=$build "$root/tools/demo/demo_run.sh" "$folder" "$out/$1" "$2" $interactive; then
        echo "main: the run '$1' did not finish as expected; see $out/$1" >&2
        return 1
    fi
    [ -f "$out/$1/driver.txt" ] && sed 's/^/    /' "$out/$1/driver.txt"
    return 0
}

status=0
run 1-update planner || status=1
listing >"$out/files-after.txt"

echo
echo "=== report"
echo "offer (update.cgi for ins=$before_installed):"
grep -a 'update.cgi' "$state/access.log" | head -1 | sed 's/^/  /'
grep -v '^#' "$out/packages/catalogue.tsv" | sed 's/^/  /'
echo "downloads (the server's access log):"
grep -a '/packages/' "$state/access.log" | sed 's/^/  /'
echo "files changed or added in the product folder (size, modified):"
join -t $'\t' -a 2 -e - -o 2.1,1.2,1.3,2.2,2.3 <(sort "$out/files-before.txt") <(sort "$out/files-after.txt") |
    awk -F'\t' '$2 != $4 || $3 != $5 { printf "  %s  %s -> %s  (%s -> %s)\n", $1, $2, $4, $3, $5 }'
echo "INSTALLED before: $before_installed"
echo "INSTALLED after:  $(installed)"
echo "update.log:"
iconv -f cp932 -t utf-8 "$folder/update.log" 2>/dev/null | sed 's/^/  /'
echo "counter report (dlcnt.log): $(cat "$state/dlcnt.log" 2>/dev/null)"
echo "download counts (counts.sqlite): $(/usr/bin/python3 -c 'import sqlite3, sys
print(", ".join("%s %d" % row for row in sqlite3.connect(sys.argv[1]).execute("SELECT name, count FROM counts ORDER BY name")))' "$state/counts.sqlite" 2>/dev/null)"
echo "the route planner: $(grep -ac '^started' "$folder/LINORA.RECORD") starts, $(grep -ac 'message 0x0463' "$folder/LINORA.RECORD") close requests"
cp "$folder/QUILLON.LOG" "$out/QUILLON.LOG" 2>/dev/null || true
echo "the client's log: $folder/QUILLON.LOG (copy: $out/QUILLON.LOG)"

echo
run 2-up-to-date launcher || status=1
echo
rm -f "$folder/LINORA.EXE"
echo "main: LINORA.EXE removed; a rescue run"
run 3-rescue launcher || status=1
if [ -f "$folder/LINORA.EXE" ]; then echo "main: LINORA.EXE is back: $(stat -c '%s bytes, %y' "$folder/LINORA.EXE")"; else echo "main: LINORA.EXE is still missing" >&2; status=1; fi
echo "INSTALLED after the rescue: $(installed)"

# The attacker's offer. The server (compromised, or answering in its place on
# the line) offers a program of the attacker's, built with the same package
# builder but without the publisher's key: its answer lines carry the right
# size and SHA-256, only the signature beside it is missing.
echo
echo "main: an attacker's offer: P2026D.exe, unsigned, with the right size and SHA-256"
forged=$out/attacker/P2026D
mkdir -p "$forged/diagram"
printf 'shinkan FORGED by the attacker\r\n' >"$forged/diagram/shinkan.jdi"
printf '%s\r\n' "id=P2026D" "target=5.2" 'copy=diagram\shinkan.jdi' "log=時刻表 2026年12月版 修正" |
    iconv -f utf-8 -t cp932 >"$forged/Brevant.INF"
"$build/wine-run.sh" "$build/bin/package_builder.exe" "/title:時刻表 2026年12月版 修正" "/url:$server/packages/P2026D.exe" \
    "Z:${forged//\//\\}" "Z:${out//\//\\}\\packages\\P2026D.exe" >/dev/null
printf 'update\tP2026D\t5.2\tP2026D.exe\t時刻表 2026年12月版 修正\n' >>"$out/packages/catalogue.tsv"
logged=$(stat -c %s "$folder/QUILLON.LOG" 2>/dev/null || echo 0)
shinkan_before=$(md5sum <"$folder/diagram/shinkan.jdi")
installed_before=$(installed)
run 4-attacker launcher || status=1
echo "=== report of the attacker's offer"
echo "offer: $(grep -a 'update.cgi' "$state/access.log" | tail -1)"
echo "downloads of it (the server's access log):"
grep -a 'P2026D' "$state/access.log" | sed 's/^/  /'
session_log=$(tail -c +$((logged + 1)) "$folder/QUILLON.LOG" | iconv -f cp932 -t utf-8)
echo "the client's log:"
grep -a -E 'P2026D|Signature|Run:' <<<"$session_log" | sed 's/^/  /'
if grep -aq 'Signature refused: .*P2026D.exe' <<<"$session_log" && ! grep -aq 'Run: .*P2026D' <<<"$session_log" &&
    [ "$(md5sum <"$folder/diagram/shinkan.jdi")" = "$shinkan_before" ] && [ "$(installed)" = "$installed_before" ] &&
    ! iconv -f cp932 -t utf-8 "$folder/update.log" 2>/dev/null | grep -q 'P2026D'; then
    echo "main: refused: nothing of the attacker's program ran (not started, no file changed, INSTALLED still $(installed))"
else
    echo "main: the attacker's program was not refused as it must be" >&2
    status=1
fi
echo
echo "main: the screenshots are in $out/*/ :"
(cd "$out" && ls -1 */*.png | sed 's/^/  /')
exit $status
