#!/usr/bin/env bash
# One update session in the demo product, inside a Wine virtual desktop
# ("linora", 1024x768) on the session's display, with its pictures in OUT.
#   tools/demo/demo_run.sh FOLDER OUT planner|launcher [--interactive]
# planner:  the route planner runs and starts the client with itself as owner
#           (its "アップデート": LINORA.EXE /update); it is closed and restarted.
# launcher: Corvel.exe and its "開始" (a rescue when LINORA.EXE is missing).
# Headless, demo_driver.exe answers the dialogs and asks for a picture at each
# step; with --interactive a person clicks (DISPLAY must be theirs) and only
# the end is photographed. BUILD_DIR chooses the build (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
folder=$1
out=$(mkdir -p "$2" && cd "$2" && pwd)
how=$3
interactive=${4:-}
win() { echo "Z:${1//\//\\}"; }

# The wrapper's settings, with the display chosen here.
display=${DISPLAY:-}
if [ -z "$interactive" ]; then
    display=$(. "$build/session/session.env"; echo "$DISPLAY")
fi
wine_env() {
    env -u LC_ALL -u LANGUAGE -u TZ WINEPREFIX="$build/wineprefix" WINEARCH=win64 LANG=ja_JP.UTF-8 WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY="$display" "$@"
}
# The virtual desktop lies in the top left corner of the display.
shot() { wine_env import -display "$display" -window root -crop 1024x768+0+0 +repage "$out/$1.png"; }

case $how in
planner) program=LINORA.EXE; args=(/update); driver_args=(/planner) ;;
launcher) program=Corvel.exe; args=(); driver_args=() ;;
*) echo "demo_run: planner or launcher" >&2; exit 2 ;;
esac
rm -f "$out"/ready-* "$out"/taken-* "$out"/*.png "$out/driver.txt" "$out/driver.rc"
logged=$(stat -c %s "$folder/QUILLON.LOG" 2>/dev/null || echo 0)
(cd "$folder" && wine_env wine explorer /desktop=linora,1024x768 "$program" "${args[@]}" >/dev/null 2>&1 &)
status=0
if [ -z "$interactive" ]; then
    (wine_env wine explorer /desktop=linora,1024x768 "$build/bin/demo_driver.exe" "$(win "$out")" "${driver_args[@]}" \
        >/dev/null 2>&1) &
    # Each picture the driver asks for; the driver ends on its own.
    for _ in $(seq 4000); do
        for ready in "$out"/ready-*; do
            [ -e "$ready" ] || continue
            name=${ready##*/ready-}
            # The request goes before the answer: the driver may ask for the
            # same picture again as soon as it sees the answer.
            shot "$name" || true
            rm -f "$ready"
            touch "$out/taken-$name"
        done
        [ -e "$out/driver.rc" ] && break
        sleep 0.1
    done
    status=$(cat "$out/driver.rc" 2>/dev/null || echo 1)
    rm -f "$out"/taken-* "$out/driver.rc"
else
    echo "demo_run: click through the dialogs on $display; waiting for the update client to end"
    # Only this session's lines of the log count: it keeps earlier sessions' too.
    for _ in $(seq 1800); do
        sleep 1
        tail -c +$((logged + 1)) "$folder/QUILLON.LOG" 2>/dev/null | grep -aq 'DoAction| end\.' && break
    done
    sleep 3
    shot 99-end || true
fi
exit "$status"
