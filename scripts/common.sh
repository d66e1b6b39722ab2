# Shared by scripts/run, scripts/test and scripts/bench: installs what is missing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# qt6-translations-l10n: the toolkit's own texts (box buttons, file dialog) in the window's language.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libboost-dev libsqlite3-dev libmariadb-dev qt6-base-dev
    qt6-translations-l10n librsvg2-bin)
# qt6-base-private-dev: the window tests switch on the platform's accessibility to hear its events.
# openssl: the certificates of the test server that offers TLS. groff-base: the command-line
# program's manual page against its --help.
TEST_PACKAGES=(libgtest-dev libgmock-dev mariadb-server mariadb-client sqlite3 python3
    qt6-base-private-dev openssl groff-base)
BENCH_PACKAGES=(sqlite3 mariadb-server mariadb-client python3 openssl)
# The Windows build and its tests under wine; npm (which fetches the SQLite sources) comes with the
# machine's Node.js; nsis makes the installer, librsvg2-bin the icon, zip the portable form;
# gpgv, gpg, debian-archive-keyring and patch fetch, check and patch MariaDB Connector/C's source.
# fonts-wine: wine's own Tahoma, its stand-in for the Windows message font, so that the window is
# laid out, tested and shown in it rather than in whatever font the machine has.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 googletest libboost-dev libmariadb-dev
    python3 sqlite3 nsis librsvg2-bin zip gpg gpgv debian-archive-keyring patch fonts-wine)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages that are not installed yet; updates the lists once, only if needed.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# Configures and builds one preset of CMakePresets.json.
build_preset() {
    cmake --preset "$1" -S "$ROOT" >/dev/null
    cmake --build --preset "$1" -- -k 0
}
