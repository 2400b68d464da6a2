#!/usr/bin/env bash
# Installs what is missing, builds the suite into dist/ as the product folder
# holds it, and fetches a URL through download.dll with the example program,
# printing its progress. Without a URL it serves a 20 MB file on loopback.
#   tools/main.sh [URL]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/tools/setup.sh"
BUILD_DIR=$build "$root/tools/build.sh"
rm -rf "$root/dist"
cmake --install "$build" --prefix "$root/dist" >/dev/null
echo "main: the product folder is in dist/:"
(cd "$root/dist" && find . -type f | sort | sed 's/^/  /')

trap '"$root/tools/session.sh" stop "$build"' EXIT
"$root/tools/session.sh" start "$build" >/dev/null
url=${1:-}
if [ -z "$url" ]; then
    url="http://$(. "$build/session/session.env"; echo "$PEER_HTTP")/bytes/20000000"
fi
target=$(mktemp -d)/fetched.bin
echo "main: fetching $url through download.dll"
# The example loads download.dll from the product folder, as the client does.
dist_win="Z:${root//\//\\}\\dist"
if ! WINEPATH="$dist_win" "$build/wine-run.sh" "$root/dist/examples/fetch.exe" "$url" "Z:${target//\//\\}"; then
    echo "main: the download failed" >&2
    exit 1
fi
echo "main: stored $(stat -c %s "$target") bytes in $target"

# The update client's background check, in a demo product folder, against the
# stand-in update server, with the stand-in route planner as its owner.
demo=$(mktemp -d)
peers_http=$(. "$build/session/session.env"; echo "$PEER_HTTP")
answers=$(. "$build/session/session.env"; echo "$PEER_ANSWER_DIR")
cp "$root/dist/QUILLON.EXE" "$root/dist/download.dll" "$root/dist/logging.dll" "$build/bin/lumet.dll" \
   "$build/bin/tablix.dll" "$build/bin/owner.exe" "$demo/"
printf '[QUILLON]\r\nUPDURL=http://%s/answers/demo/cgi-bin/update.cgi\r\n[MAIN]\r\nINSTALLED=P2026A\r\n' \
    "$peers_http" >"$demo/VESTRA.INI"
printf '101\t7\t1\t0\t100\tb101.dat\tTokyo\tDemo bus\r\n' >"$demo/lumet.dat"
printf 'result=0\r\ntitle=Timetable 2026-12\r\nurl=http://%s/bytes/1000\r\nsize=1000\r\n' "$peers_http" \
    >"$answers/demo.dat"
demo_win="Z:${demo//\//\\}"
(cd "$demo" && "$build/wine-run.sh" owner.exe "/record:$demo_win\\owner.txt" &)
for _ in $(seq 100); do grep -q hwnd "$demo/owner.txt" 2>/dev/null && break; sleep 0.1; done
owner=$(sed -n 's/^hwnd \([0-9]*\).*/\1/p' "$demo/owner.txt")
echo "main: QUILLON.EXE /CHECK /FORCE, owner window $owner"
(cd "$demo" && "$build/wine-run.sh" QUILLON.EXE '/INI:.\VESTRA.INI' '/LOG:.\QUILLON.LOG' "/OWNER:$owner" /CHECK /FORCE)
echo "main: the route planner was told (1 = updates available):"
grep message "$demo/owner.txt" | sed 's/^/  /'
echo "main: the query the update server received:"
sed 's/.*"body": "\([^"]*\)".*/  \1/' "$answers/demo.request"
echo
echo "main: the client's log (QUILLON.LOG), first lines:"
iconv -f cp932 -t utf-8 "$demo/QUILLON.LOG" | head -12 | cut -c1-160 | sed 's/^/  /'
