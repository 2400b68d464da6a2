#!/usr/bin/env bash
# Lays out a demo Linora installation in the build's Wine prefix, the way a
# real installation looks to the update suite:
#   - the registry value "Path" of HKLM\Software\Orvane\LinoraVER.5 (32-bit view);
#   - ZENTA.DLL (the product marker), JR_IDX.DAT (product "LINORA" and the data
#     version), VESTRA.INI (the client's settings, pointing at the update server);
#   - timetable files with their index jikoku.idx (read by tablix.dll), the bus
#     company database lumet.dat (read by lumet.dll), both libraries' stand-ins;
#   - Keldmar.EXE (records its command line and ends) and LINORA.EXE (the route
#     planner's stand-in);
#   - the deliverables of dist/ (QUILLON.EXE, Corvel.exe, download.dll, logging.dll).
# Any earlier content of the folder is removed first.
#   tools/demo/install_demo.sh [--server URL] [--folder WINDOWS_FOLDER]
#                              [--version DATA_VERSION] [--installed IDS]
# BUILD_DIR chooses the build (default build/), DIST_DIR the deliverables
# (default dist/, made from the build when missing). Prints the folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
dist=${DIST_DIR:-$root/dist}
server=http://127.0.0.1:8080
folder='C:\Program Files (x86)\Orvane\Linora'
version=5.26
installed=P2026A
while [ $# -gt 0 ]; do
    case $1 in
    --server) server=${2%/}; shift 2 ;;
    --folder) folder=${2%\\}; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --installed) installed=$2; shift 2 ;;
    *) echo "usage: $0 [--server URL] [--folder WINDOWS_FOLDER] [--version DATA_VERSION] [--installed IDS]" >&2; exit 2 ;;
    esac
done
# The data version is 7 characters at most in JR_IDX.DAT.
if ! [[ $version =~ ^[0-9]+(\.[0-9]+)?$ ]] || [ ${#version} -gt 7 ]; then
    echo "install_demo: --version must be a number of at most 7 characters, like 5.26" >&2
    exit 2
fi
run() { "$build/wine-run.sh" "$@"; }

for f in tablix.dll lumet.dll recorder.exe LINORA.EXE; do
    [ -f "$build/bin/$f" ] || { echo "install_demo: $build/bin/$f is missing: build first (tools/build.sh)" >&2; exit 1; }
done
if [ ! -f "$dist/QUILLON.EXE" ]; then
    cmake --install "$build" --prefix "$dist" >/dev/null
fi

target=$(run winepath -u "$folder" 2>/dev/null)
target=${target%/}
case $target in
"" | / | "$HOME") echo "install_demo: cannot place the folder $folder" >&2; exit 1 ;;
esac
rm -rf "$target"
mkdir -p "$target/diagram"

# Deliverables as the user gets them, the planner's outside parts beside them.
find "$dist" -maxdepth 1 -type f \( -iname '*.exe' -o -iname '*.dll' \) -exec cp {} "$target/" \;
cp "$build/bin/tablix.dll" "$build/bin/lumet.dll" "$build/bin/LINORA.EXE" "$target/"
cp "$build/bin/recorder.exe" "$target/Keldmar.EXE"
printf 'MZ Linora product marker\r\n' >"$target/ZENTA.DLL"

python3 - "$target" "$version" "$server" "$installed" <<'PY'
import os, sys
target, version, server, installed = sys.argv[1:]

def write(name, data):
    with open(os.path.join(target, name), "wb") as f:
        f.write(data)

# JR_IDX.DAT: 48 bytes the suite does not read, the product text at 48 (24
# bytes) and the data version at 72 (8 bytes), both NUL-terminated.
header = b"LINORA PRODUCT INDEX".ljust(48, b"\0")
write("JR_IDX.DAT", header + b"LINORA".ljust(24, b"\0") + version.encode("ascii").ljust(8, b"\0") + bytes(48))

write("VESTRA.INI", (
    "[QUILLON]\r\n"
    "UPDURL=%s/cgi-bin/update.cgi\r\n"
    "CNTURL=%s/cgi-bin/dlcnt/dlcnt.cgi\r\n"
    "[MAIN]\r\n"
    "INSTALLED=%s\r\n" % (server, server, installed)).encode("ascii"))

# Timetables: one file per kind the client reports, listed in the index that
# tablix.dll reads ("path<TAB>first<TAB>second").
timetables = [("shinkan", 20261201, 3), ("j_kanto", 20261115, 2), ("j_kinki", 20261101, 1),
              ("s_kanto", 20261115, 1), ("kuuro", 20261001, 4)]
index = []
for name, first, second in timetables:
    write(os.path.join("diagram", name + ".jdi"), ("%s %d %d\r\n" % (name, first, second)).encode("ascii") * 64)
    index.append("diagram\\%s.jdi\t%d\t%d\r\n" % (name, first, second))
write("jikoku.idx", "".join(index).encode("ascii"))

# The bus-company database: code, version, installed, hidden, size, file,
# prefecture, name (ANSI, as lumet.dll reads it). Three installed, one hidden.
companies = [
    (101, 26110101, 1, 0, 2048, "b101.dat", "東京都", "都営バス"),
    (102, 26110101, 1, 0, 2048, "b102.dat", "東京都", "京王バス"),
    (103, 26110101, 0, 0, 2048, "b103.dat", "東京都", "小田急バス"),
    (140, 26110101, 1, 1, 1024, "b140.dat", "神奈川県", "共通時刻データ"),
    (141, 26110101, 0, 0, 2048, "b141.dat", "神奈川県", "神奈川中央交通"),
    (270, 26110101, 0, 0, 2048, "b270.dat", "大阪府", "大阪シティバス"),
]
write("lumet.dat", "".join("%d\t%d\t%d\t%d\t%d\t%s\t%s\t%s\r\n" % c for c in companies).encode("cp932"))
PY

run reg add 'HKLM\Software\Orvane\LinoraVER.5' /v Path /d "$folder" /f /reg:32 >/dev/null 2>&1
echo "$folder"
