#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine with the
# Japanese locale, an Xvfb display and the loopback peers. Extra arguments go
# to ctest (for example -R Transfer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/tools/setup.sh"
BUILD_DIR=$build "$root/tools/build.sh"
# A short run of every fuzz harness (the long run: tools/fuzz.sh).
"$root/tools/fuzz.sh" --short
trap '"$root/tools/session.sh" stop "$build"' EXIT
"$root/tools/session.sh" start "$build"
cd "$build"
# Test processes mostly wait on Wine and the peers, so more run than there are cores.
ctest -j4 --output-on-failure "$@"
