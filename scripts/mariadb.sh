# A throwaway MariaDB server for the tests: its own data folder, 127.0.0.1 only, a free port.
# start_test_mariadb exports CLEANER_TEST_MYSQL_{HOST,PORT,USER,PASSWORD}; stop_test_mariadb ends it.
# Its arguments are further server options.

MARIADB_DIR=""
MARIADB_PID=""

start_test_mariadb() {
    MARIADB_DIR="$(mktemp -d "${TMPDIR:-/tmp}/cleaner-mariadb.XXXXXX")"
    local user port password
    user="$(id -un)"
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    password="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"

    # --force: go on where this machine's own name cannot be looked up (the server never does).
    mariadb-install-db --no-defaults --user="$user" --datadir="$MARIADB_DIR/data" \
        --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve --force \
        >"$MARIADB_DIR/install.log" 2>&1 || {
        cat "$MARIADB_DIR/install.log" >&2
        return 1
    }
    mariadbd --no-defaults --user="$user" --datadir="$MARIADB_DIR/data" \
        --socket="$MARIADB_DIR/mysqld.sock" --pid-file="$MARIADB_DIR/mysqld.pid" \
        --port="$port" --bind-address=127.0.0.1 --skip-name-resolve --skip-log-bin \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 "$@" \
        >"$MARIADB_DIR/server.log" 2>&1 &
    MARIADB_PID=$!

    local tries=0
    until mariadb-admin --no-defaults --socket="$MARIADB_DIR/mysqld.sock" -uroot ping >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt 300 ] || ! kill -0 "$MARIADB_PID" 2>/dev/null; then
            echo "The test MariaDB server did not start:" >&2
            cat "$MARIADB_DIR/server.log" >&2
            return 1
        fi
        sleep 0.1
    done
    mariadb --no-defaults --socket="$MARIADB_DIR/mysqld.sock" -uroot <<SQL
CREATE USER 'cleaner'@'%' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'cleaner'@'%';
SQL
    export CLEANER_TEST_MYSQL_HOST=127.0.0.1
    export CLEANER_TEST_MYSQL_PORT="$port"
    export CLEANER_TEST_MYSQL_USER=cleaner
    export CLEANER_TEST_MYSQL_PASSWORD="$password"
    export CLEANER_TEST_MYSQL_SOCKET="$MARIADB_DIR/mysqld.sock"
}

stop_test_mariadb() {
    if [ -n "$MARIADB_PID" ]; then
        kill "$MARIADB_PID" 2>/dev/null || true
        wait "$MARIADB_PID" 2>/dev/null || true
        MARIADB_PID=""
    fi
    if [ -n "$MARIADB_DIR" ]; then
        rm -rf "$MARIADB_DIR"
        MARIADB_DIR=""
    fi
}
