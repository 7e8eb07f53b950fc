#!/usr/bin/env bash
# Throughput of the dealership backend: wrk against get_receptions.php (a page of 50) with
# 100,000 stored receptions, 64 connections for 10 s, the backend held to two cores.
#   bench/server_wrk.sh [BUILD_DIR]      (default ./build-bench, a Release build)
# Prints requests per second, p99 latency and errors. Target: >= 5000 rps, p99 < 25 ms, 0 errors.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build-bench}"
count="${BENCH_RECEPTIONS:-100000}"
"$here/scripts/build" "$build" -DCMAKE_BUILD_TYPE=Release -DVELMARAN_BUILD_TESTS=OFF -DVELMARAN_BUILD_BENCH=ON >/dev/null
command -v wrk >/dev/null || { echo "wrk is not installed (Debian package wrk)" >&2; exit 1; }

tmp="$(mktemp -d)"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid"
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

password="bench-$(LC_ALL=C tr -dc 'a-z0-9' </dev/urandom | head -c 12 || true)"
"$build/bench/bench_server_tool" seed "$tmp/bench.db" "$count" bench "$password"

taskset -c 0,1 "$build/server/velmaran-server" serve --db "$tmp/bench.db" --listen 127.0.0.1:0 >"$tmp/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 1 200); do
    port="$(sed -n 's#.*listening on http://127\.0\.0\.1:\([0-9]*\)/api.*#\1#p' "$tmp/server.log" | head -n 1)"
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { cat "$tmp/server.log" >&2; exit 1; }
token="$("$build/bench/bench_server_tool" login "$port" bench "$password")"
url="http://127.0.0.1:$port/api/get_receptions.php?user_id=1&role=operator&brand_code=mvm&limit=50&offset=0"

# Warm up the page cache and the connections, then measure. wrk runs on other cores.
taskset -c 2-5 wrk -t 4 -c 64 -d 2s -H "Authorization: Bearer $token" "$url" >/dev/null
taskset -c 2-5 wrk -t 4 -c 64 -d 10s --latency -H "Authorization: Bearer $token" "$url" | tee "$tmp/wrk.txt"

rps="$(awk '/Requests\/sec/ {print $2}' "$tmp/wrk.txt")"
p99="$(awk '$1 == "99%" {print $2}' "$tmp/wrk.txt")"
non2xx="$(awk '/Non-2xx/ {print $NF}' "$tmp/wrk.txt")"
sock="$(awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}' "$tmp/wrk.txt")"
bytes="$(curl -s -o /dev/null -w '%{size_download}' -H "Authorization: Bearer $token" "$url" 2>/dev/null || echo '?')"
echo "server_wrk receptions=$count page=50 connections=64 cores=2"
echo "server_wrk requests_per_second=$rps"
echo "server_wrk p99_latency=$p99"
echo "server_wrk errors_non2xx=${non2xx:-0} socket_errors=${sock:-0}"
echo "server_wrk page_bytes=$bytes"
