#!/usr/bin/env bash
# Download throughput for a 256 MiB body from a loopback server: a bare
# WinHTTP loop (the platform's ceiling under Wine), dl_download, and native
# curl for scale. Builds first; prints figures, asserts nothing.
#   download_dll/bench/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${1:-3}
BUILD_DIR=$build "$root/tools/build.sh" >/dev/null
trap '"$root/tools/session.sh" stop "$build"; rm -rf "$work"' EXIT
work=$(mktemp -d)
"$root/tools/session.sh" start "$build" >/dev/null
url="http://$(. "$build/session/session.env"; echo "$PEER_HTTP")/bytes/268435456"

"$build/wine-run.sh" "$build/bin/download_bench.exe" "$url" "Z:${work//\//\\}" "$runs" | tee "$work/bench.txt"
curl_rates=()
for _ in $(seq "$runs"); do
    curl_rates+=("$(curl -s -o /dev/null -w '%{speed_download}' "$url")")
done
curl_mbs=$(printf '%s\n' "${curl_rates[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1e6}')
printf 'native curl to /dev/null:      %8s MB/s\n' "$curl_mbs"
