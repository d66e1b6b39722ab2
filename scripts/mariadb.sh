# Throwaway MariaDB servers for the tests: their own data folders, 127.0.0.1 only, free ports.
# start_test_mariadb starts one that offers TLS, with a certificate made here and signed by an
# authority nobody trusts, and exports CLEANER_TEST_MYSQL_{HOST,PORT,USER,PASSWORD,SOCKET}; its
# arguments are further server options. start_plain_test_mariadb then starts a second one without
# TLS, for the same user and password, and exports CLEANER_TEST_MYSQL_PLAIN_PORT;
# start_twin_test_mariadb one on the first one's port at another loopback address.
# stop_test_mariadb ends both. Both offer the ed25519 login method.

MARIADB_DIR=""
MARIADB_PIDS=()
MARIADB_PASSWORD=""

# A certificate authority and a server certificate for 127.0.0.1 signed by it, in folder $1.
make_test_certificates() {
    local folder="$1"
    mkdir -p "$folder"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Cleaner test authority" \
        -keyout "$folder/ca-key.pem" -out "$folder/ca.pem" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$folder/server-key.pem" -out "$folder/server.csr" 2>/dev/null
    openssl x509 -req -days 2 -in "$folder/server.csr" -CA "$folder/ca.pem" \
        -CAkey "$folder/ca-key.pem" -CAcreateserial -out "$folder/server.pem" 2>/dev/null
}

start_test_mariadb() {
    MARIADB_DIR="$(mktemp -d "${TMPDIR:-/tmp}/cleaner-mariadb.XXXXXX")"
    MARIADB_PASSWORD="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
    make_test_certificates "$MARIADB_DIR/tls"
    start_mariadb_server "$MARIADB_DIR/tls-server" --innodb-buffer-pool-size=256M \
        --ssl-ca="$MARIADB_DIR/tls/ca.pem" --ssl-cert="$MARIADB_DIR/tls/server.pem" \
        --ssl-key="$MARIADB_DIR/tls/server-key.pem" "$@" || return 1
    export CLEANER_TEST_MYSQL_HOST=127.0.0.1
    export CLEANER_TEST_MYSQL_PORT="$MARIADB_PORT"
    export CLEANER_TEST_MYSQL_USER=cleaner
    export CLEANER_TEST_MYSQL_PASSWORD="$MARIADB_PASSWORD"
    export CLEANER_TEST_MYSQL_SOCKET="$MARIADB_DIR/tls-server/mysqld.sock"
}

start_plain_test_mariadb() {
    start_mariadb_server "$MARIADB_DIR/plain-server" --innodb-buffer-pool-size=32M || return 1
    export CLEANER_TEST_MYSQL_PLAIN_PORT="$MARIADB_PORT"
}

# A twin of the first server: the same port and host name, bound to 127.0.0.2, as a second
# server made from one image would be. Exports CLEANER_TEST_MYSQL_TWIN_HOST.
start_twin_test_mariadb() {
    start_mariadb_server "$MARIADB_DIR/twin-server" --innodb-buffer-pool-size=8M \
        --port="$CLEANER_TEST_MYSQL_PORT" --bind-address=127.0.0.2 || return 1
    export CLEANER_TEST_MYSQL_TWIN_HOST=127.0.0.2
}

# Installs and starts one server in folder $1 with the further options; sets MARIADB_PORT.
start_mariadb_server() {
    local folder="$1"
    shift
    # A temporary folder of its own: with /tmp shared by two test runs, a statement's temporary
    # table once vanished under it.
    mkdir -p "$folder/tmp"
    local user port password="$MARIADB_PASSWORD"
    user="$(id -un)"
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

    # --force: go on where this machine's own name cannot be looked up (the server never does).
    mariadb-install-db --no-defaults --user="$user" --datadir="$folder/data" \
        --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve --force \
        >"$folder/install.log" 2>&1 || {
        cat "$folder/install.log" >&2
        return 1
    }
    mariadbd --no-defaults --user="$user" --datadir="$folder/data" \
        --socket="$folder/mysqld.sock" --pid-file="$folder/mysqld.pid" --tmpdir="$folder/tmp" \
        --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --skip-log-bin \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --innodb-flush-log-at-trx-commit=2 --plugin-load-add=auth_ed25519 "$@" \
        >"$folder/server.log" 2>&1 &
    local pid=$!
    MARIADB_PIDS+=("$pid")

    local tries=0
    until mariadb-admin --no-defaults --socket="$folder/mysqld.sock" -uroot ping >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt 300 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "The test MariaDB server did not start:" >&2
            cat "$folder/server.log" >&2
            return 1
        fi
        sleep 0.1
    done
    mariadb --no-defaults --socket="$folder/mysqld.sock" -uroot <<SQL
CREATE USER 'cleaner'@'%' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'cleaner'@'%';
SQL
    MARIADB_PORT="$port"
}

stop_test_mariadb() {
    local pid
    for pid in "${MARIADB_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    MARIADB_PIDS=()
    if [ -n "$MARIADB_DIR" ]; then
        rm -rf "$MARIADB_DIR"
        MARIADB_DIR=""
    fi
}
