#!/usr/bin/env bash
# Logging benchmark under Wine: caller-side cost of logging_info (1 and 2
# threads) and time to write 1,000,000 lines, against spdlog's async logger
# and a plain fprintf loop, in ROUNDS interleaved rounds (default 5); then
# the cost of the pieces of one call. Installs spdlog's and fmt's headers
# if missing.
#   logging_dll/bench/run.sh [LINES] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ ! -f /usr/include/spdlog/spdlog.h ] || [ ! -f /usr/include/fmt/format.h ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libspdlog-dev libfmt-dev >/dev/null
fi
"$root/tools/setup.sh" >/dev/null
BUILD_DIR=$build "$root/tools/build.sh" >/dev/null
work=$(mktemp -d)
trap '"$root/tools/session.sh" stop "$build"; rm -rf "$work"' EXIT
"$root/tools/session.sh" start "$build" >/dev/null
"$build/wine-run.sh" "$build/bin/logging_bench.exe" "Z:${work//\//\\}" "${1:-1000000}" "${2:-5}"
"$build/wine-run.sh" "$build/bin/logging_bench.exe" --breakdown "Z:${work//\//\\}"
