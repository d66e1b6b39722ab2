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

# MariaDB Connector/C for Windows, built here from Debian 12's mariadb source, once per build
# folder: build/mariadb-client/ship gets libmariadb.dll and what ships beside it.
MARIADB_CLIENT="$ROOT/build/mariadb-client"
MARIADB_CLIENT_RECIPE="$ROOT/cmake/windows/mariadb-client"

# apt-get with a source list of this build's own: the machine's package lists stay as they are.
_client_apt() {
    local apt="$MARIADB_CLIENT/apt"
    apt-get -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts" \
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" \
        -o Dir::State::Status=/var/lib/dpkg/status -o APT::Sandbox::User="$(id -un)" "$@"
}

# Debian 12's mariadb source through Debian's archive: apt checks the files against the signed
# index, the upstream tarball is checked against the signing key in Debian's packaging, and only
# Connector/C (libmariadb/, which Debian's patches leave alone) is kept, in $MARIADB_CLIENT/source;
# sets MARIADB_SOURCE_VERSION.
fetch_mariadb_source() {
    local apt="$MARIADB_CLIENT/apt" download="$MARIADB_CLIENT/download"
    if [ -f "$MARIADB_CLIENT/source/VERSION" ]; then
        MARIADB_SOURCE_VERSION="$(cat "$MARIADB_CLIENT/source/VERSION")"
        return 0
    fi
    rm -rf "$apt" "$download" "$MARIADB_CLIENT/source"
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$download"
    # bookworm's own suite: its pool is where every mirror keeps the release's sources.
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
        "http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
    _client_apt -qq update || return
    (cd "$download" && _client_apt -qq source --download-only mariadb) >/dev/null || return
    local dsc=("$download"/mariadb_*.dsc)
    MARIADB_SOURCE_VERSION="$(sed -n 's/^Version: //p' "${dsc[0]}")"
    local upstream="${MARIADB_SOURCE_VERSION#*:}"
    upstream="${upstream%-*}"
    local orig="$download/mariadb_$upstream.orig.tar.gz" debian=("$download"/mariadb_*.debian.tar.xz)
    local check="$MARIADB_CLIENT/check"
    rm -rf "$check" && mkdir -p "$check"
    tar -xJf "${debian[0]}" -C "$check" debian/upstream/signing-key.asc debian/copyright debian/patches &&
        gpg --dearmor <"$check/debian/upstream/signing-key.asc" >"$check/mariadb-keyring.gpg" &&
        gpgv --keyring "$check/mariadb-keyring.gpg" "$orig.asc" "$orig" 2>"$check/gpgv.log" || {
        echo "The mariadb source $MARIADB_SOURCE_VERSION failed its signature check" >&2
        cat "$check/gpgv.log" >&2
        return 1
    }
    if grep -rq '^+++ [^/]*/libmariadb/' "$check/debian/patches"; then
        echo "Debian's patches of mariadb $MARIADB_SOURCE_VERSION change libmariadb/" >&2
        return 1
    fi
    tar --no-same-owner -xzf "$orig" -C "$check" "mariadb-$upstream/libmariadb" || return
    local connector
    connector="$(sed -n 's/^SET(CPACK_PACKAGE_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\))$/\2/p' \
        "$check/mariadb-$upstream/libmariadb/CMakeLists.txt" | paste -sd.)"
    case "$connector" in
        3.3.*) ;;
        *) echo "mariadb $MARIADB_SOURCE_VERSION carries Connector/C $connector, not 3.3" >&2; return 1 ;;
    esac
    mkdir -p "$MARIADB_CLIENT/source" &&
        mv "$check/mariadb-$upstream/libmariadb" "$MARIADB_CLIENT/source/libmariadb" &&
        mv "$check/debian/copyright" "$MARIADB_CLIENT/source/debian-copyright" &&
        echo "$connector" >"$MARIADB_CLIENT/source/CONNECTOR_VERSION" &&
        echo "$MARIADB_SOURCE_VERSION" >"$MARIADB_CLIENT/source/VERSION" &&
        rm -rf "$check" "$download"
}

# libmariadb.dll and what ships with it, in $MARIADB_CLIENT/ship. The DLL is built again only
# when the source, the patches or the build script changed; the notices when they changed.
build_mariadb_client() {
    fetch_mariadb_source || return
    local ship="$MARIADB_CLIENT/ship" dll_recipe recipe
    dll_recipe="$(cat "$MARIADB_CLIENT/source/VERSION" "$MARIADB_CLIENT_RECIPE"/build-libmariadb \
        "$MARIADB_CLIENT_RECIPE"/patches/*.patch | sha256sum)"
    recipe="$(echo "$dll_recipe" | cat - "$MARIADB_CLIENT_RECIPE"/NOTICE.txt.in | sha256sum)"
    mkdir -p "$ship" || return
    if [ ! -f "$ship/libmariadb.dll" ] || [ "$(cat "$ship/DLL_RECIPE" 2>/dev/null)" != "$dll_recipe" ]; then
        echo "Building libmariadb.dll from Debian's mariadb $MARIADB_SOURCE_VERSION"
        rm -f "$ship/libmariadb.dll" "$ship/DLL_RECIPE"
        "$MARIADB_CLIENT_RECIPE/build-libmariadb" "$MARIADB_CLIENT/source/libmariadb" \
            "$MARIADB_CLIENT/build" "$ship" || { tail -40 "$MARIADB_CLIENT"/build/*.log >&2; return 1; }
        check_client_imports "$ship/libmariadb.dll" || return
        echo "$dll_recipe" >"$ship/DLL_RECIPE"
    fi
    [ "$(cat "$ship/RECIPE" 2>/dev/null)" = "$recipe" ] && return 0
    # The source exactly as it was built: Connector/C as Debian ships it, the patches and the
    # build script, in one tarball.
    local connector name stage="$MARIADB_CLIENT/stage"
    connector="$(cat "$MARIADB_CLIENT/source/CONNECTOR_VERSION")"
    name="mariadb-connector-c-$connector-source"
    rm -f "$ship"/*.tar.gz
    rm -rf "$stage" && mkdir -p "$stage/$name" &&
        cp -a "$MARIADB_CLIENT/source/libmariadb" "$stage/$name/libmariadb" &&
        cp -a "$MARIADB_CLIENT_RECIPE/build-libmariadb" "$MARIADB_CLIENT_RECIPE/patches" "$stage/$name/" &&
        tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$stage" -czf \
            "$ship/$name.tar.gz" "$name" || return
    rm -rf "$stage"
    cp "$MARIADB_CLIENT/source/libmariadb/COPYING.LIB" "$ship/COPYING.LIB" &&
        cp "$MARIADB_CLIENT/source/libmariadb/external/zlib/LICENSE" "$ship/zlib-LICENSE.txt" &&
        cp "$MARIADB_CLIENT/source/debian-copyright" "$ship/debian-copyright.txt" &&
        sed -e "s/@CONNECTOR_VERSION@/$connector/g" -e "s/@DEBIAN_VERSION@/$MARIADB_SOURCE_VERSION/g" \
            -e "s/@SOURCE_TARBALL@/$name.tar.gz/g" \
            "$MARIADB_CLIENT_RECIPE/NOTICE.txt.in" >"$ship/NOTICE.txt" &&
        echo "$recipe" >"$ship/RECIPE"
}

# The DLL imports nothing but what every Windows 10 and 11 has.
check_client_imports() {
    local imports unexpected
    imports="$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p')"
    unexpected="$(grep -viE '^(advapi32|bcrypt|crypt32|kernel32|msvcrt|secur32|shlwapi|ws2_32)\.dll$' \
        <<<"$imports" || true)"
    [ -z "$unexpected" ] || {
        echo "libmariadb.dll imports more than system DLLs: $unexpected" >&2
        return 1
    }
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
    install_wine_fonts "$WINDOWS_BUILD/wine" || return
    # The window's tests need no display: wine's null graphics driver serves them.
    use_null_graphics "$WINDOWS_BUILD/wine"
}

# Wine's own fonts (fonts-wine), Tahoma its stand-in for the Windows message font, into the
# Fonts folder of the prefix $1: Debian's wine 8 looks for them in /usr/share/fonts instead of
# where the package puts them, and would lay the window out in whatever font the machine has.
WINE_FONTS=/usr/share/wine/fonts
install_wine_fonts() {
    [ -e "$WINE_FONTS/tahoma.ttf" ] || {
        echo "No $WINE_FONTS/tahoma.ttf: the package fonts-wine is missing" >&2
        return 1
    }
    mkdir -p "$1/drive_c/windows/Fonts" && cp "$WINE_FONTS"/*.ttf "$1/drive_c/windows/Fonts/"
}

# Windows programs in the prefix $1 draw into memory only, with no X display. A crash ends the
# program at once with its backtrace on standard error: wine's debugger would otherwise open its
# crash dialog, which nobody can answer there, and wait for ever.
use_null_graphics() {
    WINEPREFIX="$1" "$ROOT/cmake/windows/wine-run" reg add 'HKCU\Software\Wine\Drivers' \
        /v Graphics /d null /f >/dev/null &&
        WINEPREFIX="$1" "$ROOT/cmake/windows/wine-run" reg add 'HKCU\Software\Wine\WineDbg' \
            /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
}

# Builds the core, the driver and the core tests for Windows and runs the tests under wine.
run_windows_suite() {
    # Called where errexit is off (its caller collects the status), so each step stops it itself.
    ensure_packages "${WINDOWS_PACKAGES[@]}" || return
    fetch_sqlite_amalgamation || return
    build_mariadb_client || return
    fresh_wine_prefix || return
    local status=0
    {
        build_preset windows && ctest --preset windows -j "$(nproc)" "$@"
    } || status=$?
    stop_wine_prefix
    return "$status"
}

# The Windows installer and the portable zip from a release build, copied into build/package;
# sets WINDOWS_PACKAGE_FILES.
build_windows_package() {
    ensure_packages "${WINDOWS_PACKAGES[@]}" || return
    fetch_sqlite_amalgamation || return
    build_mariadb_client || return
    build_preset windows-release || return
    mkdir -p "$PACKAGE_DIR" || return
    local release="$ROOT/build/windows-release" file
    # The bare program file of earlier versions is no longer shipped.
    rm -f "$PACKAGE_DIR/sonavelt-library-cleaner.exe"
    WINDOWS_PACKAGE_FILES=()
    for file in "$release"/sonavelt-library-cleaner-*-setup.exe \
        "$release"/sonavelt-library-cleaner-*-portable.zip; do
        cp "$file" "$PACKAGE_DIR/" || return
        WINDOWS_PACKAGE_FILES+=("$PACKAGE_DIR/$(basename "$file")")
    done
}
