#!/usr/bin/env bash
# Fuzzes the installer's parsers on the host: the info file (and what the
# update makes of its record), the command line, and the settings file's
# INSTALLED edit. Built with clang-14's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ of the checkout.
#
#   run.sh              1,000,000 inputs per target
#   run.sh --runs N     N inputs per target
#   run.sh --short      a few seconds per target (for the test run)
#
# Exits non-zero on any crash, hang, leak or sanitizer report; the input that
# did it is left in build-fuzz/brevant/<target>/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=$root/build-fuzz/brevant
runs=1000000
seconds=
while [ $# -gt 0 ]; do
    case $1 in
        --short) seconds=${BREVANT_FUZZ_SECONDS:-4}; shift ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "usage: $0 [--short] [--runs N]" >&2; exit 2 ;;
    esac
done

cxx=${CXX_FUZZ:-clang++-14}
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx is missing (tools/setup.sh installs it)" >&2; exit 2; }
mkdir -p "$out/bin"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I"$here/host" -I"$root/updater/brevant_exe/src" -Wno-unused-result)
logic=("$root/updater/brevant_exe/src/rules.cpp" "$root/updater/brevant_exe/src/list.cpp"
       "$root/updater/brevant_exe/src/profile_text.cpp" "$here/host/host.cpp")
targets=(info_file command_line settings)

status=0
for t in "${targets[@]}"; do
    binary=$out/bin/$t
    # Rebuilt when any source is newer than the binary.
    if [ ! -x "$binary" ] || [ -n "$(find "$here" "$root/updater/brevant_exe/src" -newer "$binary" -name '*.[ch]*' | head -1)" ]; then
        "$cxx" "${flags[@]}" "$here/$t.cpp" "${logic[@]}" -o "$binary"
    fi
    corpus=$out/$t/corpus
    mkdir -p "$corpus"
    limit=(-runs="$runs")
    [ -n "$seconds" ] && limit=(-max_total_time="$seconds")
    echo "fuzz: $t"
    if ! (cd "$out/$t" && "$binary" "${limit[@]}" -timeout=10 -max_len=8192 -print_final_stats=1 \
            "$corpus" "$here/seeds/$t" 2>"$out/$t/last.log"); then
        status=1
        grep -E "ERROR|SUMMARY|==|abort|Test unit written" "$out/$t/last.log" | head -20 >&2
    fi
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+.*DONE" "$out/$t/last.log" | sed "s/^/  /"
done
exit $status
