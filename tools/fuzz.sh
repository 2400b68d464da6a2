#!/usr/bin/env bash
# Runs every fuzz harness of the suite: the logging library's format
# templates and rotation names, the client's answer loader, command line and
# settings values, the installer's info file, command line and settings edit.
#   tools/fuzz.sh            1,000,000 inputs per target (on demand, long)
#   tools/fuzz.sh --short    a few seconds per target (part of tools/test.sh)
#   tools/fuzz.sh --runs N   N inputs per target
# Exits non-zero when any target found a crash, hang or sanitizer report.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for harness in logging_dll/fuzz/run.sh quillon_exe/fuzz/run.sh updater/brevant_exe/fuzz/run.sh; do
    echo "fuzz: $harness $*"
    if ! "$root/$harness" "$@"; then
        echo "fuzz: $harness FAILED" >&2
        status=1
    fi
done
exit $status
