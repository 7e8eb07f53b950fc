#!/usr/bin/env bash
# The installer's smoke test under Wine, run by `scripts/package-windows --smoke` inside its own
# Xvfb: a silent per-user install into a fresh Wine prefix, the installed desk application
# started against a local backend, its log-in window found by its title, a log-in typed as a
# clerk types it, the main window seen and closed, the local store found in the prefix's
# local application-data folder, then a silent uninstall that leaves no program file behind;
# last, the driver's pipe transport check, cross-built beside the application, under Wine.
#   smoke.sh REPO OUT INSTALLER
set -uo pipefail
here="$1"
out="$2"
installer="$3"
work="$(mktemp -d)"
server_pid=""
app_pid=""
say() { echo "smoke: $*"; }
finish() {
    local rc=$?
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
    exit $rc
}
trap finish EXIT
fail() { say "FAILED: $*"; exit 1; }

# A picture of the screen for the person reviewing the build, when ImageMagick is there.
shot() { command -v import >/dev/null 2>&1 && import -window root "$out/smoke-$1.png" 2>/dev/null; return 0; }

# Waits up to $1 seconds for a shown window whose title holds $2; prints its id.
wait_window() {
    local limit="$1" title="$2" deadline id
    deadline=$(( $(date +%s) + limit ))
    while [ "$(date +%s)" -lt "$deadline" ]; do
        for id in $(xdotool search --onlyvisible --name "Velmaran" 2>/dev/null); do
            if xdotool getwindowname "$id" 2>/dev/null | grep -qF "$title"; then echo "$id"; return 0; fi
        done
        sleep 0.5
    done
    return 1
}

# ---- a local backend with one desk user (VELMARAN_SMOKE_SERVER: one already built)
server="${VELMARAN_SMOKE_SERVER:-}"
if [ -z "$server" ]; then
    server_build="$out/linux-server"
    say "building the backend for this machine"
    cmake -S "$here" -B "$server_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMARAN_BUILD_TESTS=OFF \
        -DVELMARAN_BUILD_BENCH=OFF >"$work/server-configure.log" 2>&1 || fail "configuring the backend"
    cmake --build "$server_build" --target velmaran-server -j "$(nproc)" >"$work/server-build.log" 2>&1 ||
        fail "building the backend"
    server="$server_build/server/velmaran-server"
fi
password="smoke-$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf '%s\n' "$password" | "$server" user add smoke --role operator --brand mvm --db "$work/smoke.db" \
    >/dev/null 2>&1 || fail "creating the desk user"
port=$(( 20000 + RANDOM % 20000 ))
"$server" serve --db "$work/smoke.db" --listen "127.0.0.1:$port" >"$work/server.log" 2>&1 &
server_pid=$!

# ---- a fresh Wine prefix and a silent per-user install
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
say "preparing a fresh Wine prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
say "installing silently"
wine "$installer" /S /CurrentUser >/dev/null 2>&1
wineserver -w
user_dir="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)"
instdir="$user_dir/AppData/Local/Programs/Velmaran"
[ -f "$instdir/velmaran.exe" ] || fail "velmaran.exe is not in $instdir"
[ -f "$instdir/platforms/qwindows.dll" ] || fail "the Windows platform plugin was not installed"
[ -f "$instdir/velmaran_desk.dll" ] || fail "the desk module (velmaran_desk.dll) was not installed"
[ -f "$instdir/uninstall.exe" ] || fail "no uninstaller"
shortcut="$(find "$user_dir" -name 'Velmaran.lnk' | head -n 1)"
[ -n "$shortcut" ] || fail "no Start-menu shortcut"
say "installed into $instdir"

# ---- the desk application against the backend
cd "$work"
VELMARAN_API_URL="http://127.0.0.1:$port/api" wine "$instdir/velmaran.exe" >"$work/app.log" 2>&1 &
app_pid=$!
login="$(wait_window 90 'ورود به سیستم')" || { cat "$work/app.log"; fail "no log-in window"; }
say "log-in window $login: $(xdotool getwindowname "$login")"
xdotool windowfocus --sync "$login" 2>/dev/null
sleep 1
shot login
# The user field has the focus when the window opens; Tab goes on to the password.
xdotool type --delay 60 "smoke"
xdotool key Tab
xdotool type --delay 60 "$password"
xdotool key Return
main="$(wait_window 60 'سیستم مدیریت نمایندگی')" || { cat "$work/app.log"; fail "no main window after the log-in"; }
say "main window $main: $(xdotool getwindowname "$main")"
# The log-in window goes when the main window has come; the picture is of the main window.
for _ in $(seq 1 20); do
    xdotool search --onlyvisible --name 'ورود به سیستم' >/dev/null 2>&1 || break
    sleep 0.5
done
sleep 2
shot main
store="$user_dir/AppData/Local/Ostrivane/app.db"
[ -f "$store" ] || fail "no local store at $store"
say "local store created: ${store#"$WINEPREFIX"/}"
xdotool windowfocus --sync "$main" 2>/dev/null
xdotool key --window "$main" alt+F4
for _ in $(seq 1 60); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the application did not end after its window was closed"; fi
app_pid=""
wineserver -w
say "the application closed"

# ---- a silent uninstall
wine "$instdir/uninstall.exe" /S /CurrentUser >/dev/null 2>&1
wineserver -w
for _ in $(seq 1 40); do [ -e "$instdir/velmaran.exe" ] || break; sleep 0.5; done
left="$(find "$instdir" -type f 2>/dev/null | head -n 5)"
[ -z "$left" ] || fail "the uninstaller left $left"
[ -f "$store" ] || fail "the uninstaller removed the user's data"
[ -z "$(find "$user_dir" -name 'Velmaran.lnk')" ] || fail "the shortcut is still there"
say "uninstalled; the user's data folder stays"

# ---- the driver's pipe to Chrome, as Windows hands the descriptors to a child
check="$out/pipe-check/test_pipe_transport.exe"
[ -f "$check" ] || fail "no pipe transport check at $check (run scripts/package-windows first)"
(cd "$out/pipe-check" && timeout 180 wine ./test_pipe_transport.exe) >"$work/pipe-check.log" 2>&1
rc=$?
sed 's/^/smoke:   /' "$work/pipe-check.log"
[ "$rc" -eq 0 ] || fail "the pipe transport check under Wine (exit $rc)"
say "the pipe transport check passed under Wine"
say "passed"
