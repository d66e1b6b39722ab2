# The Debian package: build_package makes it, check_package tests it as a user gets it.
# Shared by scripts/package and scripts/test; needs common.sh.

PACKAGE_PACKAGES=(dpkg-dev file)
# groff-base renders the manual page that the check compares with --help.
PACKAGE_TEST_PACKAGES=(desktop-file-utils appstream strace xvfb xauth xdotool x11-utils groff-base)
PACKAGE_DIR="$ROOT/build/package"

# Release build of the program alone, then CPack; sets PACKAGE_FILE.
build_package() {
    build_preset release || return
    # CPack keeps its staging tree between runs; files of an earlier build must not leak in.
    rm -rf "$PACKAGE_DIR"/*.deb "$PACKAGE_DIR/_CPack_Packages"
    local output
    output="$(cpack --config "$ROOT/build/release/CPackConfig.cmake" -B "$PACKAGE_DIR" 2>&1)" || {
        echo "$output" >&2
        return 1
    }
    PACKAGE_FILE="$(echo "$PACKAGE_DIR"/*.deb)"
    [ -f "$PACKAGE_FILE" ] || { echo "CPack made no package" >&2; return 1; }
}

_fail() {
    echo "Package check failed: $*" >&2
    return 1
}

# Paths with checksums, one a line: what a tree under $1 holds.
_tree_listing() {
    (cd "$1" && find . -type f -printf '%P\n' | sort | xargs md5sum)
}

# The desktop entry and the metadata validate without a single remark.
_check_desktop_files() {
    local tree="$1" id="$2" output
    output="$(desktop-file-validate "$tree/usr/share/applications/$id.desktop" 2>&1)" ||
        _fail "desktop-file-validate: $output" || return
    [ -z "$output" ] || _fail "desktop-file-validate: $output" || return
    output="$(appstreamcli validate --no-net --pedantic --no-color \
        "$tree/usr/share/metainfo/$id.metainfo.xml" 2>&1)" || _fail "appstreamcli: $output" || return
    ! grep -q '^[EWIP]:' <<<"$output" || _fail "appstreamcli: $output" || return
    # One id everywhere: entry, icon, metadata and the launchable it names.
    grep -qx "Icon=$id" "$tree/usr/share/applications/$id.desktop" || _fail "Icon= is not $id" || return
    grep -q "<id>$id</id>" "$tree/usr/share/metainfo/$id.metainfo.xml" || _fail "metainfo id" || return
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
        "$tree/usr/share/metainfo/$id.metainfo.xml" || _fail "metainfo launchable" || return
    local size
    for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256; do
        [ "$(file -b "$tree/usr/share/icons/hicolor/$size/apps/$id.png" | grep -o '[0-9]* x [0-9]*')" = \
            "${size/x/ x }" ] || _fail "no $size PNG icon" || return
    done
    [ -f "$tree/usr/share/icons/hicolor/scalable/apps/$id.svg" ] || _fail "no SVG icon"
}

# Depends comes from the libraries the program links: each one's package is named in it.
_check_control() {
    local info program="$1" library path owner
    info="$(dpkg-deb --info "$PACKAGE_FILE")"
    grep -qx ' Recommends: libmariadb3, qt6-translations-l10n' <<<"$info" ||
        _fail "Recommends: $(grep Recommends <<<"$info")" || return
    local depends
    depends="$(sed -n 's/^ Depends: //p' <<<"$info")"
    [ -n "$depends" ] || _fail "no Depends" || return
    for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path="$(ldconfig -p | awk -v lib="$library" '$1 == lib && /x86-64/ {print $NF; exit}')"
        # dpkg knows a library by its real file name in the folder its package put it in.
        path="$(dirname "${path#/usr}")/$(basename "$(readlink -f "$path")")"
        owner="$( (dpkg -S "$path" || dpkg -S "/usr$path") 2>/dev/null | cut -d: -f1 | head -1)"
        [ -n "$owner" ] || _fail "no package holds $library" || return
        sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends" | grep -qxF "$owner" ||
            _fail "Depends lacks $owner (for $library): $depends" || return
    done
}

# The unpacked program stays up offscreen and reads the toolkit's translations of its language.
_check_start_offscreen() {
    local program="$1" work="$2" status=0
    QT_QPA_PLATFORM=offscreen strace -f -qq -e trace=openat -o "$work/openat.log" \
        timeout 5 "$program" || status=$?
    [ "$status" -eq 124 ] || _fail "the program ended with status $status instead of staying up" || return
    if grep -q 'qtbase_de\.qm' "$work/openat.log"; then
        grep 'qtbase_de\.qm' "$work/openat.log" | grep -qv ENOENT ||
            _fail "the toolkit's German translation was not found" || return
    else
        _fail "the program asks for no toolkit translation" || return
    fi
}

# On a real X server: the window carries the icon and the class the desktop entry names.
_check_window() {
    local program="$1" id="$2" tree="$3" wm_class
    wm_class="$(sed -n 's/^StartupWMClass=//p' "$tree/usr/share/applications/$id.desktop")"
    xvfb-run -a -s "-screen 0 1024x768x24" env QT_QPA_PLATFORM=xcb bash -c '
        "$1" & pid=$!
        window="$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -1)"
        properties="$(xprop -id "$window" WM_CLASS _NET_WM_ICON | head -c 200)"
        kill "$pid"
        grep -q "^WM_CLASS(STRING) = \"$2\", \"$2\"" <<<"$properties" || {
            echo "Package check failed: window class: $properties" >&2; exit 1; }
        grep -q "^_NET_WM_ICON(CARDINAL) = .*Icon (" <<<"$properties" || {
            echo "Package check failed: the window has no icon" >&2; exit 1; }' _ "$program" "$wm_class"
}

# The command-line program beside the window, with its manual page, which says what --help says.
_check_command_line() {
    local tree="$1" output
    local program="$tree/usr/bin/sonavelt-library-cleaner-cli"
    local page="$tree/usr/share/man/man1/sonavelt-library-cleaner-cli.1.gz"
    [ -x "$program" ] || _fail "no /usr/bin/sonavelt-library-cleaner-cli" || return
    [ -f "$page" ] || _fail "no manual page for sonavelt-library-cleaner-cli" || return
    output="$("$ROOT/tests/cli_manual_page.sh" "$program" "$page" 2>&1)" ||
        _fail "$output" || return
    "$program" --version | grep -qx 'sonavelt-library-cleaner-cli [0-9.]*' ||
        _fail "sonavelt-library-cleaner-cli --version" || return
    # The page it refers to, the window's, is shipped too.
    [ -f "$tree/usr/share/man/man1/sonavelt-library-cleaner.1.gz" ] ||
        _fail "no manual page for sonavelt-library-cleaner" || return
    _check_control "$program"
}

check_package() {
    build_package || return
    local work="$PACKAGE_DIR/check"
    rm -rf "$work"
    mkdir -p "$work" || return

    DESTDIR="$work/installed" cmake --install "$ROOT/build/release" --prefix /usr --strip >/dev/null ||
        return
    dpkg-deb -x "$PACKAGE_FILE" "$work/unpacked" || return
    [ "$(ls -A "$work/unpacked")" = usr ] || _fail "the package installs outside /usr" || return
    diff -u <(_tree_listing "$work/installed") <(_tree_listing "$work/unpacked") ||
        _fail "the package holds other files than cmake --install" || return

    local desktop_files=("$work/unpacked/usr/share/applications"/*.desktop)
    [ "${#desktop_files[@]}" -eq 1 ] || _fail "not exactly one desktop entry" || return
    local id
    id="$(basename "${desktop_files[0]}" .desktop)" || return
    local program="$work/unpacked/usr/bin/sonavelt-library-cleaner"
    _check_desktop_files "$work/unpacked" "$id" || return
    _check_control "$program" || return
    _check_command_line "$work/unpacked" || return
    _check_start_offscreen "$program" "$work" || return
    _check_window "$program" "$id" "$work/unpacked" || return
    echo "Package checks passed: $PACKAGE_FILE"
}
