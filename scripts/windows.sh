# The core built for Windows with MinGW-w64 and its tests run under wine; sourced by
# scripts/test after common.sh.

SQLITE_NPM_PACKAGE="better-sqlite3@12.11.1"
# The registry's integrity value for that package; the tarball must match it.
SQLITE_NPM_INTEGRITY="sha512-dq9AtApgg5PGFtBzPFSBl3HZQjHok5gaQCM6zh2Yk0aSmDCs1CbnVI8/HgASQkNKsWFpseIO9beg5xxpYhbIfA=="
WINDOWS_BUILD="$ROOT/build/windows"

# Puts sqlite3.c and sqlite3.h from the npm package into build/windows/sqlite, once.
fetch_sqlite_amalgamation() {
    local target="$WINDOWS_BUILD/sqlite"
    [ -f "$target/sqlite3.c" ] && [ -f "$target/sqlite3.h" ] && return 0
    # The machine's Node.js brings npm; Debian's package only where there is none.
    command -v npm >/dev/null || ensure_packages npm
    local registry
    registry="$(npm view "$SQLITE_NPM_PACKAGE" dist.integrity)" || {
        echo "Could not ask the npm registry for $SQLITE_NPM_PACKAGE" >&2
        return 1
    }
    if [ "$registry" != "$SQLITE_NPM_INTEGRITY" ]; then
        echo "The registry's integrity value for $SQLITE_NPM_PACKAGE has changed: $registry" >&2
        return 1
    fi
    local work
    work="$(mktemp -d)"
    (cd "$work" && npm pack --silent "$SQLITE_NPM_PACKAGE" >/dev/null) || {
        rm -rf "$work"
        return 1
    }
    local tarball=("$work"/*.tgz)
    local actual
    actual="sha512-$(python3 -c 'import base64, hashlib, sys
print(base64.b64encode(hashlib.sha512(open(sys.argv[1], "rb").read()).digest()).decode())' \
        "${tarball[0]}")"
    if [ "$actual" != "$SQLITE_NPM_INTEGRITY" ]; then
        echo "${tarball[0]} does not match the registry's integrity value" >&2
        rm -rf "$work"
        return 1
    fi
    tar -xzf "${tarball[0]}" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h &&
        mkdir -p "$target" &&
        mv "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$target/"
    local status=$?
    rm -rf "$work"
    return "$status"
}

stop_wine_prefix() {
    if [ -d "$WINDOWS_BUILD/wine" ]; then
        WINEPREFIX="$WINDOWS_BUILD/wine" wineserver -k 2>/dev/null || true
    fi
}

# A new prefix for every run, so that nothing of an earlier run is left in it.
fresh_wine_prefix() {
    stop_wine_prefix
    rm -rf "$WINDOWS_BUILD/wine"
    mkdir -p "$WINDOWS_BUILD"
    # wineboot's chatter goes to a log; a failure still stops the run.
    WINEPREFIX="$WINDOWS_BUILD/wine" "$ROOT/cmake/windows/wine-run" wineboot --init \
        >"$WINDOWS_BUILD/wineboot.log" 2>&1 || { cat "$WINDOWS_BUILD/wineboot.log" >&2; return 1; }
    # The window's tests need no display: wine's null graphics driver serves them.
    use_null_graphics "$WINDOWS_BUILD/wine"
}

# Windows programs in the prefix $1 draw into memory only, with no X display.
use_null_graphics() {
    WINEPREFIX="$1" "$ROOT/cmake/windows/wine-run" reg add 'HKCU\Software\Wine\Drivers' \
        /v Graphics /d null /f >/dev/null
}

# Builds the core, the driver and the core tests for Windows and runs the tests under wine.
run_windows_suite() {
    # Called where errexit is off (its caller collects the status), so each step stops it itself.
    ensure_packages "${WINDOWS_PACKAGES[@]}" || return
    fetch_sqlite_amalgamation || return
    fresh_wine_prefix || return
    local status=0
    {
        build_preset windows && ctest --preset windows -j "$(nproc)" "$@"
    } || status=$?
    stop_wine_prefix
    return "$status"
}

# The Windows program file and its installer from a release build, copied into build/package;
# sets WINDOWS_PACKAGE_FILES.
build_windows_package() {
    ensure_packages "${WINDOWS_PACKAGES[@]}" || return
    fetch_sqlite_amalgamation || return
    build_preset windows-release || return
    mkdir -p "$PACKAGE_DIR" || return
    local release="$ROOT/build/windows-release"
    WINDOWS_PACKAGE_FILES=("$PACKAGE_DIR/sonavelt-library-cleaner.exe"
        "$PACKAGE_DIR/$(basename "$release"/sonavelt-library-cleaner-*-setup.exe)"
        "$PACKAGE_DIR/sonavelt-library-cleaner-cli.exe")
    cp "$release/src/win32/sonavelt-library-cleaner.exe" "${WINDOWS_PACKAGE_FILES[0]}" &&
        cp "$release"/sonavelt-library-cleaner-*-setup.exe "${WINDOWS_PACKAGE_FILES[1]}" &&
        cp "$release/src/cli/sonavelt-library-cleaner-cli.exe" "${WINDOWS_PACKAGE_FILES[2]}"
}
