#!/usr/bin/env bash
# Builds the demo packages with the publishers' package builder, as a
# publisher would, into PACKAGES with the server's catalogue.tsv:
#   P2026B  timetables of December 2026 (replaces two timetable files)
#   P2026C  fares of December 2026 (adds fare.dat)
#   FULL    the full installation (the route planner and its data), for a rescue
#   tools/demo/make_packages.sh PACKAGES SERVER_URL
# BUILD_DIR chooses the build (default build/). Prints each package's answer
# lines. Each package is signed with the demo key (PACKAGE.exe.sig beside it).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
packages=$(mkdir -p "$1" && cd "$1" && pwd)
server=${2%/}
src=$packages/src
rm -rf "$src" && mkdir -p "$src"
win() { echo "Z:${1//\//\\}"; }
crlf() { printf '%s\r\n' "$@"; }

mkdir -p "$src/P2026B/diagram" "$src/P2026C" "$src/FULL2026/diagram"
for name in shinkan j_kanto; do
    for _ in $(seq 64); do printf '%s 20261215 4 (2026-12)\r\n' "$name"; done >"$src/P2026B/diagram/$name.jdi"
done
crlf "id=P2026B" "target=5.2" 'copy=diagram\shinkan.jdi' 'copy=diagram\j_kanto.jdi' \
     "log=時刻表 2026年12月版" | iconv -f utf-8 -t cp932 >"$src/P2026B/Brevant.INF"
for _ in $(seq 32); do printf 'fare 2026-12 %s\r\n' "$RANDOM"; done >"$src/P2026C/fare.dat"
crlf "id=P2026C" "target=5.2" "copy=fare.dat" "log=運賃データ 2026年12月版" | iconv -f utf-8 -t cp932 >"$src/P2026C/Brevant.INF"
cp "$build/bin/LINORA.EXE" "$src/FULL2026/"
printf 'MZ Linora product marker\r\n' >"$src/FULL2026/ZENTA.DLL"
for name in shinkan j_kanto j_kinki s_kanto kuuro; do
    printf '%s 20261215 4 (full installation)\r\n' "$name" >"$src/FULL2026/diagram/$name.jdi"
done
{
    crlf "id=FULL2026" "target=5.2" "copy=LINORA.EXE" "copy=ZENTA.DLL"
    for name in shinkan j_kanto j_kinki s_kanto kuuro; do crlf "copy=diagram\\$name.jdi"; done
    crlf "log=Linora 完全インストール"
} | iconv -f utf-8 -t cp932 >"$src/FULL2026/Brevant.INF"

build_one() {  # ID TITLE
    # Signed with the repository's demo key (demo_keys/, for the demo only), as the demo client pins it.
    "$build/wine-run.sh" "$build/bin/package_builder.exe" "/title:$2" "/url:$server/packages/$1.exe" \
        "/key:$(win "$root/demo_keys/DEMO_ONLY_publisher_1.key")" "$(win "$src/$1")" "$(win "$packages/$1.exe")" >/dev/null
    sed 's/\r$//' "$packages/$1.txt"
}
build_one P2026B "時刻表 2026年12月版"
build_one P2026C "運賃データ 2026年12月版"
build_one FULL2026 "Linora 完全インストール"
# The server answers with the size and SHA-256 the builder wrote, and reads no package.
answered() { sed -n "s/^$2=\([0-9a-f]*\)\r\?\$/\1/p" "$packages/$1.txt"; }
line() { printf '%s\t%s\t%s\t%s.exe\t%s\t%s\t%s\n' "$1" "$2" "$3" "$2" "$4" "$(answered "$2" size)" "$(answered "$2" sha256)"; }
{
    line update P2026B 5.2 "時刻表 2026年12月版"
    line update P2026C 5.2 "運賃データ 2026年12月版"
    line full FULL2026 '*' "Linora 完全インストール"
} >"$packages/catalogue.new"
# Renamed into place: a running server never reads half a catalogue.
mv "$packages/catalogue.new" "$packages/catalogue.tsv"
