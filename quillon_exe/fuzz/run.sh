#!/usr/bin/env bash
# Fuzzes the client's parsers: the answer loader with its three Japanese
# encodings, the command line, and the settings values.
#   quillon_exe/fuzz/run.sh [--short] [--runs N] [--only TARGET]
# Host targets (pure logic): clang-14 with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, built into build-fuzz/host. What needs the
# platform (code page 932, the URL splitter, the platform's command-line
# splitting): an in-process mutation harness built with the cross compiler
# into build-fuzz/wine and run under Wine. Exits non-zero on any crash, hang
# or sanitizer report; the failing input is kept in build-fuzz/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/build-fuzz
runs=1000000
short=0
only=
while [ $# -gt 0 ]; do
    case $1 in
    --short) short=1 ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --only) only=${2:?--only needs a target}; shift ;;
    *) echo "usage: $0 [--short] [--runs N] [--only answer_lines|command_line|settings|answer]" >&2; exit 2 ;;
    esac
    shift
done
mkdir -p "$out/host" "$out/wine" "$out/findings"

# Host build: the parsers as they are, with a stand-in for the few platform types they name.
src=$root/quillon_exe/src
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -I "$here/host_shim" -I "$src" -I "$here")
declare -A sources=(
    [answer_lines]="$src/japanese_text.cpp"
    [command_line]="$src/command_line_info.cpp $src/framework/command_line.cpp $src/elevation_args.cpp"
    [settings]="$src/ini_edit.cpp $src/proxy_entry.cpp $src/last_access.cpp"
)
for t in "${!sources[@]}"; do
    # shellcheck disable=SC2086
    clang++-14 "${flags[@]}" "$here/fuzz_$t.cpp" ${sources[$t]} -o "$out/host/fuzz_$t"
done

# Wine build: the harness and the sources it needs, statically linked.
i686-w64-mingw32-g++-posix -std=c++20 -O2 -static -municode -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
    -D_WIN32_WINNT=0x0600 -I "$src" -I "$root/shared" -I "$here" "$here/wine_harness.cpp" \
    "$src/update_dat.cpp" "$src/japanese_text.cpp" "$src/text_convert.cpp" "$src/command_line_info.cpp" \
    "$src/framework/command_line.cpp" "$src/elevation_args.cpp" "$src/ini_edit.cpp" "$src/proxy_entry.cpp" \
    "$src/last_access.cpp" "$src/last_access_clock.cpp" "$src/settings.cpp" "$src/profile.cpp" "$src/file_replace.cpp" \
    -lwinhttp -lshell32 -o "$out/wine/quillon_fuzz.exe"

status=0
host_runs=$runs
[ $short = 1 ] && host_runs=20000
for t in answer_lines command_line settings; do
    [ -n "$only" ] && [ "$only" != "$t" ] && continue
    echo "== host: $t"
    mkdir -p "$out/corpus/$t"
    if ! (cd "$out/findings" && "$out/host/fuzz_$t" -runs="$host_runs" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 "$out/corpus/$t" 2>"$out/host/$t.log"); then
        echo "fuzz: host target $t failed, see $out/host/$t.log and $out/findings" >&2
        status=1
    fi
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$out/host/$t.log" || true
done

wine_runs=$runs
[ $short = 1 ] && wine_runs=20000
export WINEPREFIX=${FUZZ_WINEPREFIX:-$out/wineprefix} WINEDEBUG=-all WINEARCH=win64 LANG=ja_JP.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml="
unset LC_ALL LANGUAGE
for t in answer command_line settings; do
    [ -n "$only" ] && [ "$only" != "$t" ] && continue
    echo "== wine: $t"
    if ! (cd "$out/findings" && wine "$out/wine/quillon_fuzz.exe" "$t" "$wine_runs" "$(date +%s)"); then
        echo "fuzz: wine target $t failed, see $out/findings" >&2
        status=1
    fi
done
exit $status
