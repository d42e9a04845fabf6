# SPDX-License-Identifier: GPL-3.0-or-later
# Shell functions for running the Windows build under Wine; sourced by the tests of that build.

# Exits with CTest's skip code, saying why, when the Windows build or Wine is missing.
require_windows_build() {
    if [ ! -f "$1" ]; then
        echo "SKIP: $1 is not built; ./quilmet.sh windows builds it"
        exit 77
    fi
    if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
        echo "SKIP: Wine is not installed (the wine64 and wine packages)"
        exit 77
    fi
}

# Points Wine at the program's own prefix in the cache and keeps it quiet; the first call makes the
# prefix, without the .NET and browser runtimes that nothing here needs. The prefix is the caller's
# alone until it ends: every run of the tests shares it, from any build or worktree, and a test's end
# kills its Wine server with whatever other programs run there.
use_wine_prefix() {
    export WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/quilmet/wine"
    export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
    mkdir -p "$(dirname "$WINEPREFIX")"
    exec {wine_lock}>"$WINEPREFIX.lock"
    flock -w 150 "$wine_lock" || { echo "FAIL: the Wine prefix stayed another run's for 150 s" >&2; exit 1; }
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot --init >/dev/null 2>&1
        wineserver --wait
    fi
}

# Ends the Wine server of the prefix and every program it still runs, so the next test starts clean.
end_wine() {
    wineserver --kill 2>/dev/null || true
    wineserver --wait 2>/dev/null || true
}
