#!/usr/bin/env bash
# Pictures of every dialog of the client, as a person sees them: the dialogs
# run inside Wine's virtual desktop (which draws captions and frames) on a
# display of their own, and each is taken as a PNG into OUT_DIR.
#   dialog_shots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
names=(129-setup 130-start 131-select 131-select-nothing 132-download 133-info-opening 133-info-closing 602-rerun)
mkdir -p "$out"
rm -f "$out"/ready-* "$out"/taken-* "$out"/*.png

# A display of its own, so no other test's window lies over the pictures.
n=150
while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done

# The caption buttons' glyphs come from Marlett (Debian's fonts-wine); the
# prefix's font folder is where every Wine build finds it.
fonts="$build/wineprefix/drive_c/windows/Fonts"
if [ -d "$fonts" ] && [ ! -e "$fonts/marlett.ttf" ] && [ -e /usr/share/wine/fonts/marlett.ttf ]; then
    cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
fi

winpath() { echo "Z:${1//\//\\}"; }
# The session's settings (prefix, peers), then our display over the session's.
(
    set -a
    [ -f "$build/session/session.env" ] && . "$build/session/session.env"
    set +a
    export WINEPREFIX="$build/wineprefix" WINEARCH=win64 LANG=ja_JP.UTF-8 WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=":$n"
    unset LC_ALL LANGUAGE TZ
    exec wine explorer "/desktop=shots,1024x768" \
        "$(winpath "$build/bin/quillon_dialog_shots.exe")" "$(winpath "$(cd "$out" && pwd)")"
) &
wine=$!
missing=0
for name in "${names[@]}"; do
    for _ in $(seq 600); do [ -e "$out/ready-$name" ] && break; sleep 0.1; done
    if [ -e "$out/ready-$name" ]; then
        import -display ":$n" -window root "$out/$name.png"
    else
        echo "dialog_shots: $name did not show" >&2
        missing=1
    fi
    touch "$out/taken-$name"
done
wait $wine || true
rm -f "$out"/ready-* "$out"/taken-*
for name in "${names[@]}"; do
    [ -s "$out/$name.png" ] || { echo "dialog_shots: no picture of $name" >&2; missing=1; }
done
exit $missing
