#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on Debian 12.
# Safe to run again: every step checks first and does nothing when it is done.
set -euo pipefail

need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: run as root (apt-get, dpkg and locale-gen need it)" >&2
        exit 1
    fi
}

packages=(
    wine wine32:i386 wine64
    g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686
    cmake make googletest
    xvfb xauth x11-utils fonts-ipafont-gothic fonts-wine imagemagick locales
    python3 openssl ca-certificates curl tinyproxy
    clang-14 libclang-rt-14-dev llvm-14  # libFuzzer and AddressSanitizer for the fuzz harnesses
    gcab  # reads and writes cabinets on the Linux side (package tests)
    imagemagick fonts-wine lighttpd
    python3-gunicorn python3-psycopg2 postgresql  # the demo update server's workers and its shared counts
    wrk  # the demo update server's load benchmark
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_root
    dpkg --add-architecture i386
    apt_updated=0
fi
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    need_root
    echo "setup: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    # tinyproxy's package starts its system service; the tests run their own
    # instance. Stop that service, and only when this run installed it, through
    # the service manager: a proxy the user runs is none of our business.
    if [[ " ${missing[*]} " == *" tinyproxy "* ]]; then
        if [ -d /run/systemd/system ]; then
            systemctl stop tinyproxy.service || true
        elif command -v service >/dev/null; then
            service tinyproxy stop >/dev/null 2>&1 || true
        fi
    fi
    # lighttpd's and PostgreSQL's likewise; the demo update server runs its own
    # lighttpd on a port of its own, and its tests their own PostgreSQL.
    for service in lighttpd postgresql; do
        if [[ " ${missing[*]} " == *" $service "* ]]; then
            if [ -d /run/systemd/system ]; then
                systemctl stop "$service.service" || true
            elif command -v service >/dev/null; then
                service "$service" stop >/dev/null 2>&1 || true
            fi
        fi
    done
fi

# Japanese locale: with it Wine's ANSI code page is 932, as on the users' machines.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    need_root
    sed -i 's/^# *ja_JP.UTF-8/ja_JP.UTF-8/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
fi
echo "setup: done"
