#!/usr/bin/env bash
# Builds a package under Wine, then checks it with readers that are not ours:
# gcab lists and extracts the appended cabinet, sha256sum hashes the package.
#   outside_readers.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/data"
printf 'id=P2026\r\ntarget=5.2\r\ncopy=data\\new.txt\r\n' >"$work/src/Brevant.INF"
printf 'new data\r\n' >"$work/src/data/new.txt"
win() { echo "Z:${1//\//\\}"; }
"$build/wine-run.sh" "$build/bin/package_builder.exe" /url:http://127.0.0.1/p/ "$(win "$work/src")" \
    "$(win "$work/P2026.exe")" >/dev/null

# The trailer: magic, the cabinet's size (64-bit little-endian), its SHA-256.
size=$(tail -c 40 "$work/P2026.exe" | head -c 8 | od -An -t u8 | tr -d ' ')
tail -c $((size + 48)) "$work/P2026.exe" | head -c "$size" >"$work/payload.cab"
[ "$(tail -c 48 "$work/P2026.exe" | head -c 8)" = LNRPKG01 ] || { echo "no trailer"; exit 1; }
[ "$(tail -c 32 "$work/P2026.exe" | od -An -tx1 | tr -d ' \n')" = "$(sha256sum <"$work/payload.cab" | cut -d' ' -f1)" ] ||
    { echo "the trailer's hash is not the cabinet's"; exit 1; }

listed=$(gcab -t "$work/payload.cab" | tr '\\' '/' | sort | tr '\n' ' ')
[ "$listed" = "Brevant.INF Brevant.exe data/new.txt " ] || { echo "cabinet holds: $listed"; exit 1; }
mkdir "$work/out"
gcab -x -C "$work/out" "$work/payload.cab"
cmp "$work/out/data/new.txt" "$work/src/data/new.txt" 2>/dev/null || cmp "$work/out/data\\new.txt" "$work/src/data/new.txt"
cmp "$work/out/Brevant.exe" "$build/release/Brevant.exe"  # the stripped one the builder carries

grep -q "^sha256=$(sha256sum <"$work/P2026.exe" | cut -d' ' -f1)"$'\r'"$" "$work/P2026.txt" ||
    { echo "sha256= line differs from sha256sum"; cat "$work/P2026.txt"; exit 1; }
grep -q "^size=$(stat -c %s "$work/P2026.exe")"$'\r'"$" "$work/P2026.txt" || { echo "size= line differs"; exit 1; }
echo "outside readers agree: gcab lists $listed"
