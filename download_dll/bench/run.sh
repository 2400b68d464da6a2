#!/usr/bin/env bash
# Download throughput for a 256 MiB body from a loopback server: a bare
# WinHTTP loop (the platform's ceiling under Wine), dl_download, the client's
# logged transfer (CQuillonApp::Download), and native curl for scale. Runs
# the rounds twice: on a quiet machine, then beside a second busy process
# (one shell loop spinning on a core). Builds first; prints figures, asserts
# nothing.
#   download_dll/bench/run.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
rounds=${1:-5}
BUILD_DIR=$build "$root/tools/build.sh" >/dev/null
busy=
work=$(mktemp -d)
trap '[ -n "$busy" ] && kill "$busy" 2>/dev/null; "$root/tools/session.sh" stop "$build"; rm -rf "$work"' EXIT
"$root/tools/session.sh" start "$build" >/dev/null
url="http://$(. "$build/session/session.env"; echo "$PEER_HTTP")/bytes/268435456"
bench() { "$build/wine-run.sh" "$build/bin/download_bench.exe" "$url" "Z:${work//\//\\}" "$rounds"; }

echo "== quiet"
bench
echo "== beside a busy process (a shell loop spinning on one core)"
sh -c 'while :; do :; done' &
busy=$!
bench
kill "$busy"
busy=

curl_rates=()
for _ in $(seq "$rounds"); do
    curl_rates+=("$(curl -s -o /dev/null -w '%{speed_download}' "$url")")
done
curl_mbs=$(printf '%s\n' "${curl_rates[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1e6}')
printf 'native curl to /dev/null:      %8s MB/s\n' "$curl_mbs"
