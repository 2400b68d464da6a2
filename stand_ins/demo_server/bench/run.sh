#!/usr/bin/env bash
# Load benchmark of the demo update server: Debian's wrk sends the clients'
# update queries (queries.lua: a mix of background checks, sessions, bus
# flows and rescues) for SECONDS (30) from 16 and from 64 connections, to
#   cgi  a process a query, as the server ran before: update.cgi, with a
#        catalogue without sizes and hashes, so each offered package is
#        hashed for every query;
#   app  the long-lived workers behind lighttpd, with the catalogue as the
#        package builder writes it;
# once with packages of the demo's sizes and once with a 200 MB full
# installation. Prints queries/s, p50 and p99 latency and errors (failed
# connections, reads, time-outs and non-2xx answers) for each.
#   stand_ins/demo_server/bench/run.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
server=$here/../demo_server.sh
seconds=${1:-30}
work=$(mktemp -d)
trap '"$server" stop "$work/state" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

package() {  # FOLDER NAME SIZE_BYTES
    mkdir -p "$(dirname "$1/$2")"
    head -c "$3" /dev/urandom >"$1/$2"
}
publish() {  # FOLDER FULL_SIZE: the packages, catalogue.tsv (as the builder writes it) and catalogue-cgi.tsv
    local folder=$1
    package "$folder" P2026B.exe 180000
    package "$folder" P2026C.exe 160000
    package "$folder" FULL2026.exe "$2"
    package "$folder" bus/BusUpdate.exe 150000
    package "$folder" bus/busdata-26120101.dat 400000
    : >"$folder/catalogue.tsv"
    : >"$folder/catalogue-cgi.tsv"
    while IFS=$'\t' read -r kind id targets file title; do
        printf '%s\t%s\t%s\t%s\t%s\n' "$kind" "$id" "$targets" "$file" "$title" >>"$folder/catalogue-cgi.tsv"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$id" "$targets" "$file" "$title" \
            "$(stat -c %s "$folder/$file")" "$(sha256sum "$folder/$file" | cut -d' ' -f1)" >>"$folder/catalogue.tsv"
    done <<'LIST'
update	P2026B	5.2	P2026B.exe	時刻表 2026年12月版
update	P2026C	5.2	P2026C.exe	運賃データ 2026年12月版
full	FULL2026	*	FULL2026.exe	Linora 完全インストール
bus	BUSPRG	*	bus/BusUpdate.exe	路線バスデータ
busdata	26120101	*	bus/busdata-26120101.dat	路線バスデータ
LIST
}

measure() {  # KIND PACKAGES LABEL
    local packages=$2 url options=()
    if [ "$1" = cgi ]; then
        options=(--cgi)
        mkdir -p "$work/cgi-$3"
        ln -f "$packages"/*.exe "$work/cgi-$3/"
        cp -r "$packages/bus" "$work/cgi-$3/"
        cp "$packages/catalogue-cgi.tsv" "$work/cgi-$3/catalogue.tsv"
        packages=$work/cgi-$3
    fi
    url=$("$server" start "${options[@]}" "$work/state" "$packages")
    # Every kind of query is answered before the load starts.
    for body in "ins=P2026A&ver=5.26&bus=0" "ins=&bus=add-0" "Rec=1"; do
        curl -sf --data "$body" "$url/cgi-bin/update.cgi" | grep -q '^url=' || { echo "bench: no offer for $body" >&2; exit 1; }
    done
    for connections in 16 64; do
        local result
        result=$(wrk -t2 -c"$connections" -d"${seconds}s" --timeout 10s -s "$here/queries.lua" "$url" | sed -n 's/^RESULT //p')
        read -r qps p50 p99 errors total <<<"$result"
        printf '%-4s %-22s %5d %9s %9s %9s %8s %9s\n' "$1" "$3" "$connections" "$qps" "$p50" "$p99" "$errors" "$total"
    done
    "$server" stop "$work/state"
}

echo "bench: $(nproc) cores, load average before: $(cut -d' ' -f1-3 /proc/loadavg); ${seconds} s a measurement"
publish "$work/small" 3000000
publish "$work/large" 200000000
printf '%-4s %-22s %5s %9s %9s %9s %8s %9s\n' server packages conns "q/s" "p50 ms" "p99 ms" errors queries
for set in small large; do
    label="$set ($(($(stat -c %s "$work/$set/FULL2026.exe") / 1000000)) MB full)"
    measure cgi "$work/$set" "$label"
    measure app "$work/$set" "$label"
done
echo "bench: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
