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
