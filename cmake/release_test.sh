#!/usr/bin/env bash
# Checks what users receive: each stripped file in build/release has no debug
# sections but a link to its symbols, which build/symbols keeps, and a
# version resource.
#   release_test.sh BUILD_DIR NAME...
set -euo pipefail
build=$1
shift
status=0
for name in "$@"; do
    release=$build/release/$name symbols=$build/symbols/$name.debug
    sections=$(i686-w64-mingw32-objdump -h "$release" | awk '$2 ~ /^\./ {print $2}')
    if echo "$sections" | grep -v '^\.gnu_debuglink$' | grep -q '^\.debug'; then
        echo "$name: not stripped"; status=1
    fi
    echo "$sections" | grep -qx '.gnu_debuglink' || { echo "$name: no link to its symbols"; status=1; }
    i686-w64-mingw32-objdump -h "$symbols" | grep -q '\.debug_info' || { echo "$name: no symbols kept"; status=1; }
    strings -el "$release" | grep -qx 'VS_VERSION_INFO' || { echo "$name: no version resource"; status=1; }
    [ $status -eq 0 ] && echo "$name: $(stat -c %s "$build/bin/$name") bytes built, $(stat -c %s "$release") stripped"
done
exit $status
