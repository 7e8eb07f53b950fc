#!/usr/bin/env bash
# Throughput of the dealership backend: wrk against get_receptions.php (a page of 50) with
# 100,000 stored receptions, 64 connections for 10 s, the backend held to two cores (0 and 1),
# wrk on four others. Each build is measured twice: alone, and while 1,000 slow connections
# are held open (half a head each, one header line every 4 s, opened again when cut).
#   bench/server_wrk.sh [BUILD_DIR]      (default ./build-bench, a Release build)
# Side by side with an older server from the repository's history, built into a temporary
# folder: BENCH_OLD_REV=REV (default: the last revision on the thread-per-connection HTTP
# library; BENCH_OLD_REV=none measures this build only).
# Prints requests per second, p99 latency and errors per build, phase and round
# (BENCH_ROUNDS, default 2).
# Target: >= 9,000 rps, p99 < 13 ms, 0 errors, in both phases.
# Then, per build: the desk's log-in time from the address it always uses while 200 other
# loopback addresses (127.0.0.x) flood the log-in (target: p99 < 1 s, no failure), and the
# server's memory while 300 clients ask for the whole reception list of 6,000 receptions and
# never read (target: bounded; figure printed). BENCH_FLOOD_SECONDS, BENCH_UNREAD_SECONDS.
# BENCH_OLD_REV=main compares with the main branch's server.
#
# BENCH_GROUP=1 measures the storages instead: SQLite with one instance, PostgreSQL (a server
# of the bench's own, initdb into the temporary folder, on cores 4-7) with one and with two
# instances (cores 0-1 and 2-3), each for the page of 50 (GET) and for creates
# (save_reception.php, POST) of one brand and of two brands at once (a brand's heram numbers are
# given out one save at a time); wrk on cores 8-11, two wrk of 32 connections, spread over the
# instances. Prints requests per second and p99 per storage, instances and request.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build-bench}"
count="${BENCH_RECEPTIONS:-100000}"
slow="${BENCH_SLOW_CONNECTIONS:-1000}"
jobs="${VELMARAN_JOBS:-6}"
command -v wrk >/dev/null || { echo "wrk is not installed (Debian package wrk)" >&2; exit 1; }
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMARAN_BUILD_TESTS=OFF \
    -DVELMARAN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target velmaran-server bench_server_tool >/dev/null

tmp="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]+"${pids[@]}"}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid"
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

# The older server: its own sources at that revision, compiled on their own.
old_rev="${BENCH_OLD_REV:-}"
[ -n "${BENCH_GROUP:-}" ] && old_rev=none
if [ -z "$old_rev" ]; then
    last="$(git -C "$here" log -1 --format=%H -S'PkgConfig::HTTPLIB PkgConfig::SQLITE3' -- server/CMakeLists.txt || true)"
    [ -n "$last" ] && old_rev="$last^"
fi
old_server=""
old_schema=""
if [ -n "$old_rev" ] && [ "$old_rev" != none ]; then
    mkdir -p "$tmp/old"
    git -C "$here" archive "$old_rev" server | tar -x -C "$tmp/old"
    # The libraries the old server's revision used, of those this machine has.
    old_libs=()
    for lib in cpp-httplib sqlite3 libsodium libargon2 openssl; do
        pkg-config --exists "$lib" && old_libs+=("$lib")
    done
    # shellcheck disable=SC2046
    g++ -std=c++20 -O2 -DNDEBUG -I"$tmp/old/server" "$tmp/old/server"/*.cpp \
        $(pkg-config --cflags --libs "${old_libs[@]}") -pthread -o "$tmp/old/velmaran-server"
    old_server="$tmp/old/velmaran-server"
    # The schema the old server knows: its databases are taken back to it.
    old_schema="$("$old_server" migrate --db "$tmp/old/schema.db" 2>/dev/null | sed -n 's/.*schema version \([0-9]*\).*/\1/p')"
    echo "server_wrk old build: $(git -C "$here" rev-parse --short "$old_rev")"
fi

password="bench-$(LC_ALL=C tr -dc 'a-z0-9' </dev/urandom | head -c 12 || true)"
"$build/bench/bench_server_tool" seed "$tmp/bench.db" "$count" bench "$password"
# The whole list of a large dealership: about 4 MB.
"$build/bench/bench_server_tool" seed "$tmp/lists.db" 6000 bench "$password"

# wrk's figures from its output: rps, p99, non-2xx, socket errors.
figures() {
    local rps p99 non2xx sock
    rps="$(awk '/Requests\/sec/ {print $2}' "$1")"
    p99="$(awk '$1 == "99%" {print $2}' "$1")"
    non2xx="$(awk '/Non-2xx/ {print $NF}' "$1")"
    sock="$(awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}' "$1")"
    echo "requests_per_second=${rps:-0} p99_latency=${p99:-none} errors_non2xx=${non2xx:-0} socket_errors=${sock:-0}"
}

results=()
fit_schema() {  # fit_schema SERVER_BINARY DB: an old server gets the schema it knows
    if [ "$1" = "$old_server" ] && [ "$old_schema" = 3 ]; then
        "$build/bench/bench_server_tool" schema-3 "$2"
    fi
    return 0
}
start_server() {  # start_server DB LOG: sets port and server_pid
    taskset -c 0,1 "$2" serve --db "$1" --listen 127.0.0.1:0 >"$3" 2>&1 &
    server_pid=$!
    pids+=("$server_pid")
    port=""
    for _ in $(seq 1 200); do
        port="$(sed -n 's#.*listening on http://127\.0\.0\.1:\([0-9]*\)/api.*#\1#p' "$3" | head -n 1)"
        [ -n "$port" ] && break
        sleep 0.05
    done
    [ -n "$port" ] || { cat "$3" >&2; exit 1; }
}
stop_server() {
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
}

# The desk's log-in under a flood, and memory under clients that do not read.
measure_logins_and_lists() {  # LABEL SERVER_BINARY
    local label="$1" binary="$2" token
    cp "$tmp/lists.db" "$tmp/$label-l.db"
    [ -f "$tmp/lists.db.key" ] && cp "$tmp/lists.db.key" "$tmp/$label-l.db.key"
    fit_schema "$binary" "$tmp/$label-l.db"
    start_server "$tmp/$label-l.db" "$binary" "$tmp/$label-l.log"
    # The desk logs in once from its machine before: that is the address it always uses.
    "$build/bench/bench_server_tool" login "$port" bench "$password" >/dev/null
    results+=("server_wrk build=$label $(taskset -c 2-7 "$build/bench/bench_server_tool" login-flood "$port" bench \
        "$password" 200 "${BENCH_FLOOD_SECONDS:-20}")")
    echo "${results[-1]}"
    token="$("$build/bench/bench_server_tool" login "$port" bench "$password")"
    results+=("server_wrk build=$label $(taskset -c 2-7 "$build/bench/bench_server_tool" unread-lists "$port" \
        "$token" "$server_pid" 300 "${BENCH_UNREAD_SECONDS:-40}")")
    echo "${results[-1]}"
    stop_server
}

measure() {  # measure LABEL SERVER_BINARY
    local label="$1" binary="$2" db="$tmp/$1.db" log="$tmp/$1.log" port="" server_pid holder_pid token url
    cp "$tmp/bench.db" "$db"
    [ -f "$tmp/bench.db.key" ] && cp "$tmp/bench.db.key" "$db.key"
    fit_schema "$binary" "$db"
    taskset -c 0,1 "$binary" serve --db "$db" --listen 127.0.0.1:0 >"$log" 2>&1 &
    server_pid=$!
    pids+=("$server_pid")
    for _ in $(seq 1 200); do
        port="$(sed -n 's#.*listening on http://127\.0\.0\.1:\([0-9]*\)/api.*#\1#p' "$log" | head -n 1)"
        [ -n "$port" ] && break
        sleep 0.05
    done
    [ -n "$port" ] || { cat "$log" >&2; exit 1; }
    token="$("$build/bench/bench_server_tool" login "$port" bench "$password")"
    url="http://127.0.0.1:$port/api/get_receptions.php?limit=50&offset=0"
    # Warm up the page cache and the connections, then measure.
    taskset -c 2-5 wrk -t 4 -c 64 -d 2s -H "Authorization: Bearer $token" "$url" >/dev/null
    taskset -c 2-5 wrk -t 4 -c 64 -d 10s --timeout 5s --latency -H "Authorization: Bearer $token" "$url" \
        >"$tmp/$label-plain.txt"
    results+=("server_wrk build=$label slow_connections=0 $(figures "$tmp/$label-plain.txt")")
    echo "${results[-1]}"
    # The same with slow connections held open.
    taskset -c 6,7 "$build/bench/bench_server_tool" hold "$port" "$slow" >"$tmp/$label-hold.log" 2>&1 &
    holder_pid=$!
    pids+=("$holder_pid")
    sleep 3
    taskset -c 2-5 wrk -t 4 -c 64 -d 10s --timeout 5s --latency -H "Authorization: Bearer $token" "$url" \
        >"$tmp/$label-slow.txt" || true
    results+=("server_wrk build=$label slow_connections=$slow $(figures "$tmp/$label-slow.txt") ($(tail -n 1 "$tmp/$label-hold.log"))")
    echo "${results[-1]}"
    kill -TERM "$holder_pid"
    wait "$holder_pid" 2>/dev/null || true
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
}

# ---- BENCH_GROUP: SQLite beside PostgreSQL with one and two instances ----

pg_user=""
[ "$(id -u)" -eq 0 ] && pg_user="${VELMARAN_PG_USER:-velmaran-pg}"
as_pg() { if [ -n "$pg_user" ]; then runuser -u "$pg_user" -- "$@"; else "$@"; fi; }
start_postgres() {  # sets pg_uri; the server is stopped by cleanup through its pid
    local bin
    bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)"
    mkdir -p "$tmp/pg"
    [ -n "$pg_user" ] && chown "$pg_user" "$tmp/pg" && chmod 755 "$tmp"
    as_pg "$bin/initdb" -D "$tmp/pg/data" -U velmaran --auth=trust -E UTF8 --no-locale >/dev/null
    pg_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    as_pg taskset -c 4-7 "$bin/postgres" -D "$tmp/pg/data" -p "$pg_port" -k "$tmp/pg" \
        -c listen_addresses=127.0.0.1 -c max_connections=200 -c shared_buffers=256MB >"$tmp/pg/log" 2>&1 &
    pids+=("$!")
    for _ in $(seq 1 200); do
        as_pg "$bin/pg_isready" -q -h 127.0.0.1 -p "$pg_port" && break
        sleep 0.05
    done
    as_pg "$bin/createdb" -h 127.0.0.1 -p "$pg_port" -U velmaran bench
    pg_uri="postgresql://velmaran@127.0.0.1:$pg_port/bench"
}
start_instance() {  # start_instance DB CORES LOG: appends to ports, server_pids
    taskset -c "$2" "$build/server/velmaran-server" serve --db "$1" --secret-key "$tmp/group.key" \
        --listen 127.0.0.1:0 >"$3" 2>&1 &
    server_pids+=("$!")
    pids+=("$!")
    local p=""
    for _ in $(seq 1 400); do
        p="$(sed -n 's#.*listening on http://127\.0\.0\.1:\([0-9]*\)/api.*#\1#p' "$3" | head -n 1)"
        [ -n "$p" ] && break
        sleep 0.05
    done
    [ -n "$p" ] || { cat "$3" >&2; exit 1; }
    ports+=("$p")
}
cat >"$tmp/create.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"heram_number": null, "vin": "NASBENCH0001", "customer_name": "مشتری تازه", "fuel_level": 25, "wheel_condition": 25, "service_type": "عادی", "car_type": "عادی", "repair_type": "تعمیرات معمولی", "car_defects": "[]", "car_kilometer": null}'
LUA
# Two wrk at once, 32 connections each, wrk i against instance i (of one or two) with token i of
# `tokens`; the sum of rps, each one's p99.
group_wrk() {  # group_wrk LABEL PATH [SCRIPT]
    local label="$1" path="$2" script="${3:-}" n=${#ports[@]} i args
    local wpids=()
    for i in 0 1; do
        args=(-t 2 -c 32 -d 10s --timeout 5s --latency -H "Authorization: Bearer ${tokens[$i]}")
        [ -n "$script" ] && args+=(-s "$script")
        taskset -c "$((8 + 2 * i)),$((9 + 2 * i))" wrk "${args[@]}" "http://127.0.0.1:${ports[$((i % n))]}$path" \
            >"$tmp/$label-$i.txt" &
        wpids+=("$!")
    done
    for i in "${wpids[@]}"; do wait "$i"; done
    local rps=0 p99="" errors=0 f
    for i in 0 1; do
        f="$(figures "$tmp/$label-$i.txt")"
        rps="$(awk -v a="$rps" -v b="$(echo "$f" | sed 's/.*requests_per_second=\([^ ]*\).*/\1/')" 'BEGIN {print a + b}')"
        p99="$p99${p99:+/}$(echo "$f" | sed 's/.*p99_latency=\([^ ]*\).*/\1/')"
        errors=$((errors + $(echo "$f" | sed 's/.*errors_non2xx=\([0-9]*\).*/\1/') + $(echo "$f" | sed 's/.*socket_errors=\([0-9]*\).*/\1/')))
    done
    results+=("server_wrk group $label requests_per_second=$rps p99_latency=$p99 errors=$errors")
    echo "${results[-1]}"
}
measure_group() {  # measure_group LABEL DB INSTANCES
    local label="$1" db="$2" n="$3" pid
    ports=()
    server_pids=()
    start_instance "$db" 0,1 "$tmp/$label-a.log"
    [ "$n" -gt 1 ] && start_instance "$db" 2,3 "$tmp/$label-b.log"
    local token other
    token="$("$build/bench/bench_server_tool" login "${ports[0]}" bench "$password")"
    other="$("$build/bench/bench_server_tool" login "${ports[0]}" bench2 "$password")"
    # Warm up, then the page of 50, then creates of one brand, then of two brands at once.
    taskset -c 8-11 wrk -t 2 -c 16 -d 2s -H "Authorization: Bearer $token" \
        "http://127.0.0.1:${ports[0]}/api/get_receptions.php?limit=50&offset=0" >/dev/null
    tokens=("$token" "$token")
    group_wrk "$label instances=$n page50" "/api/get_receptions.php?limit=50&offset=0"
    group_wrk "$label instances=$n create_one_brand" "/api/save_reception.php" "$tmp/create.lua"
    tokens=("$token" "$other")
    group_wrk "$label instances=$n create_two_brands" "/api/save_reception.php" "$tmp/create.lua"
    for pid in "${server_pids[@]}"; do
        kill -TERM "$pid"
        wait "$pid" 2>/dev/null || true
    done
}
if [ -n "${BENCH_GROUP:-}" ]; then
    start_postgres
    "$build/bench/bench_server_tool" seed "$pg_uri" "$count" bench "$password"
    # A second brand's desk, for creates of two brands at once.
    for db in "$pg_uri" "$tmp/bench.db"; do
        echo "$password" | "$build/server/velmaran-server" user add bench2 --role operator --brand fonix \
            --db "$db" >/dev/null
    done
    for round in $(seq 1 "${BENCH_ROUNDS:-2}"); do
        cp "$tmp/bench.db" "$tmp/group-$round.db"
        measure_group "sqlite-$round" "$tmp/group-$round.db" 1
        measure_group "postgresql-$round" "$pg_uri" 1
        measure_group "postgresql-$round" "$pg_uri" 2
    done
    echo "server_wrk group receptions=$count (growing by the creates) page=50 connections=64 cores_per_instance=2"
    printf '%s\n' "${results[@]}"
    exit 0
fi

# The machine may be shared: the builds take turns, round after round, so that both see the
# same spells of load.
for round in $(seq 1 "${BENCH_ROUNDS:-2}"); do
    measure "new-$round" "$build/server/velmaran-server"
    [ -n "$old_server" ] && measure "old-$round" "$old_server"
    measure_logins_and_lists "new-$round" "$build/server/velmaran-server"
    [ -n "$old_server" ] && measure_logins_and_lists "old-$round" "$old_server"
done
echo "server_wrk receptions=$count page=50 connections=64 cores=2"
printf '%s\n' "${results[@]}"
