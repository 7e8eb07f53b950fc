#!/usr/bin/env bash
# The Windows installer's smoke test as one of the suite's tests: it runs when this machine has
# Wine, NSIS, MinGW-w64 and the cached Windows Qt and SQLite that scripts/package-windows
# builds; otherwise it says what is missing and counts as skipped (exit 77).
#   installer_smoke.sh REPO OUTDIR
here="$1"
out="$2"
cache="${VELMARAN_WINDOWS_CACHE:-$HOME/.cache/velmaran-windows}"
missing=()
for tool in wine wineserver makensis x86_64-w64-mingw32-g++-posix xdotool Xvfb; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
compgen -G "$cache/qt-*/.complete" >/dev/null || missing+=("the cached Windows Qt ($cache)")
compgen -G "$cache/sqlite-*/.complete" >/dev/null || missing+=("the cached Windows SQLite ($cache)")
if [ ${#missing[@]} -gt 0 ]; then
    echo "windows installer smoke test skipped: missing ${missing[*]} (scripts/package-windows installs and builds them)"
    exit 77
fi
export VELMARAN_WINDOWS_OUT="$out"
exec "$here/scripts/package-windows" --smoke
