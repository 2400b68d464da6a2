#!/usr/bin/env bash
# Coverage-guided fuzzing of logging.dll's pure logic, built for the host
# with clang-14, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer:
# the format templates, the rotation names, and the message formats.
#   logging_dll/fuzz/run.sh [--short] [--runs N]
# --short: a few seconds per target; --runs N: inputs per target (default
# 1,000,000). Exits non-zero on any crash, hang or sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
src=$root/logging_dll/src
here=$root/logging_dll/fuzz
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}/logging
runs=1000000
short=0
while [ $# -gt 0 ]; do
    case $1 in
    --short) short=1 ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: $0 [--short] [--runs N]" >&2; exit 2 ;;
    esac
    shift
done
cxx=${CXX_FUZZ:-clang++-14}
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx is missing (tools/setup.sh installs it)" >&2; exit 2; }
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -include "$here/host_shim.h" -I"$src")
declare -A sources=(
    [line_template]="$src/record_format.cpp"
    [rotation_names]="$src/rotation.cpp $src/path_rules.cpp"
    [message_format]="$src/message_format.cpp"
)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in line_template rotation_names message_format; do
    binary=$out/fuzz_$target
    inputs=("$here/fuzz_$target.cpp" ${sources[$target]} "$here/host_shim.h")
    if [ ! -x "$binary" ] || [ -n "$(find "${inputs[@]}" "$src"/*.h -newer "$binary" 2>/dev/null)" ]; then
        # shellcheck disable=SC2086
        "$cxx" "${flags[@]}" "$here/fuzz_$target.cpp" ${sources[$target]} -o "$binary"
    fi
    corpus=$out/corpus/$target
    mkdir -p "$corpus"
    cp -n "$here/seeds/$target"/* "$corpus"/ 2>/dev/null || true
    limits=(-timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 -artifact_prefix="$out/$target-")
    if [ $short = 1 ]; then limits+=(-max_total_time=5); else limits+=(-runs="$runs"); fi
    echo "fuzz: $target"
    if ! "$binary" "${limits[@]}" "$corpus" >"$out/$target.log" 2>&1; then
        echo "fuzz: $target FAILED; see $out/$target.log" >&2
        tail -40 "$out/$target.log" >&2
        status=1
        continue
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$out/$target.log" | sed "s/^/fuzz: $target /"
done
exit $status
