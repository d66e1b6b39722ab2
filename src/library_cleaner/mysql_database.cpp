#include "mysql_database.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "mysql_client.h"
#include "mysql_deadline.h"
#include "mysql_errors.h"
#include "mysql_greeting.h"
#include "mysql_parameters.h"
#include "mysql_result_values.h"
#include "mysql_statement_text.h"

namespace library_cleaner {

namespace {

using mysql_client::Api;
using mysql_detail::batch_end;
using mysql_detail::bind_column;
using mysql_detail::bind_parameter;
using mysql_detail::bind_parameter_array;
using mysql_detail::column_form;
using mysql_detail::column_value;
using mysql_detail::ColumnBuffer;
using mysql_detail::convert_markers;
using mysql_detail::ParameterArray;
using mysql_detail::ParameterBuffer;
using mysql_detail::raise_connection;
using mysql_detail::raise_count_mismatch;
using mysql_detail::raise_engine;
using mysql_detail::raise_statement;

constexpr const char* kConnectPrefix = "Could not connect to MySQL: ";
// The server caps prepared statements for all its clients together (max_prepared_stmt_count),
// so a scan of many libraries keeps only the statements used most recently.
constexpr std::size_t kStatementCacheSize = 64;

// Bulk execution needs a MariaDB server (which clears CLIENT_MYSQL) that announces it among its
// extended capabilities, and a client that has the calls for it.
bool server_offers_bulk(const Api& api, MYSQL* connection) {
    if (api.mariadb_get_infov == nullptr || api.mysql_stmt_attr_set == nullptr) return false;
    unsigned long capabilities = 0;
    unsigned long extended = 0;
    if (api.mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) !=
            0 ||
        api.mariadb_get_infov(connection, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES,
                              &extended) != 0) {
        return false;
    }
    return (capabilities & CLIENT_MYSQL) == 0 &&
           (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

// Only login methods that never send the password in the clear: not mysql_clear_password, not the
// PAM dialog, whether the link is plain or its TLS could have been stripped on the way.
constexpr const char* kLoginMethods =
    "mysql_native_password,caching_sha2_password,sha256_password,client_ed25519";

// The transport is set explicitly, so that every client version behaves alike: TLS wherever the
// greeting offers it, with the server's certificate accepted unverified as the command-line
// client accepts it (there is no field for a trusted authority), so that a man in the middle can
// pose as the server or strip TLS unnoticed, as with that client; a plain link only where the
// greeting offers none. The greeting says which before any password is sent: Connector/C asked
// for TLS trusts a plain link and sends the password of a full caching_sha2_password exchange in
// the clear; not asked, it encrypts the password with the server's key. Asked for TLS that the
// greeting of its own connection does not offer, it goes on plain without a word, which connect
// checks afterwards. MySQL's own client (no mariadb_get_infov) has other option numbers for
// these, refuses the cleartext method unless told otherwise and has no dialog method.
void set_transport(const Api& api, MYSQL* connection, bool tls) {
    if (api.mariadb_get_infov == nullptr) return;
    const my_bool enforce = tls ? 1 : 0;
    const my_bool verify = 0;
    if (api.mysql_options(connection, MYSQL_OPT_SSL_ENFORCE, &enforce) != 0 ||
        api.mysql_options(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) != 0 ||
        api.mysql_options(connection, MARIADB_OPT_IO_WAIT,
                          reinterpret_cast<const void*>(&mysql_detail::client_io_wait)) != 0) {
        raise_connection(api, connection, kConnectPrefix);
    }
    if (api.mysql_options(connection, MARIADB_OPT_RESTRICTED_AUTH, kLoginMethods) != 0) {
        throw DatabaseError(std::string(kConnectPrefix) +
                            "this MySQL client library cannot refuse login methods that send the "
                            "password in the clear; MariaDB Connector/C 3.3 or later can");
    }
}

// Which codes of a failed login a user can mend, and how.
std::optional<FailureReason::Kind> login_failure(unsigned int code) {
    using Kind = FailureReason::Kind;
    switch (code) {
        case CR_CONNECTION_ERROR:
        case CR_CONN_HOST_ERROR:
        case CR_SERVER_LOST:
        case CR_SERVER_GONE_ERROR:
            return Kind::no_answer;
        case CR_UNKNOWN_HOST:
            return Kind::unknown_host;
        case ER_ACCESS_DENIED_ERROR:
        case ER_DBACCESS_DENIED_ERROR:
        case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
            return Kind::access_denied;
        case ER_BAD_DB_ERROR:
            return Kind::unknown_database;
        case CR_SSL_CONNECTION_ERROR:
        // MySQL's refusal of a plain session while it requires TLS.
        case 3159:
            return Kind::tls;
        default:
            return std::nullopt;
    }
}

// Whole seconds, at least one: the client takes no less.
unsigned int whole_seconds(std::chrono::milliseconds time) {
    return static_cast<unsigned int>(
        std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(time).count()));
}

std::string describe(std::chrono::milliseconds time) {
    return time.count() % 1000 == 0 ? std::to_string(time.count() / 1000) + " seconds"
                                    : std::to_string(time.count()) + " ms";
}

// A cached statement runs single rows again after its batch, whatever way the batch ended.
class ArraySizeReset {
  public:
    ArraySizeReset(const Api& api, MYSQL_STMT* statement) : api_(api), statement_(statement) {}
    ~ArraySizeReset() {
        const unsigned int single = 0;
        api_.mysql_stmt_attr_set(statement_, STMT_ATTR_ARRAY_SIZE, &single);
    }
    ArraySizeReset(const ArraySizeReset&) = delete;
    ArraySizeReset& operator=(const ArraySizeReset&) = delete;

  private:
    const Api& api_;
    MYSQL_STMT* statement_;
};

// Releases a statement's buffered result on every exit, so that the next call starts clean.
class ResultRelease {
  public:
    ResultRelease(const Api& api, MYSQL_STMT* statement) : api_(api), statement_(statement) {}
    ~ResultRelease() { api_.mysql_stmt_free_result(statement_); }
    ResultRelease(const ResultRelease&) = delete;
    ResultRelease& operator=(const ResultRelease&) = delete;

  private:
    const Api& api_;
    MYSQL_STMT* statement_;
};

struct MetadataRelease {
    const Api* api = nullptr;
    void operator()(MYSQL_RES* metadata) const noexcept { api->mysql_free_result(metadata); }
};

void execute_with(const Api& api, MYSQL_STMT* statement, const Params& params) {
    std::vector<ParameterBuffer> buffers(params.size());
    std::vector<MYSQL_BIND> binds(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) bind_parameter(params[i], buffers[i], binds[i]);
    if (!binds.empty() && api.mysql_stmt_bind_param(statement, binds.data()) != 0) {
        raise_statement(api, statement);
    }
    if (api.mysql_stmt_execute(statement) != 0) raise_statement(api, statement);
}

// All rows of an executed statement; `forms`, where given, receives each column's form. With
// `exact_decimals` a DECIMAL stays the text the server wrote.
std::vector<Row> fetch_rows(const Api& api, MYSQL_STMT* statement,
                            std::vector<MySQLDatabase::ColumnForm>* forms, bool exact_decimals) {
    ResultRelease release(api, statement);
    std::unique_ptr<MYSQL_RES, MetadataRelease> metadata(api.mysql_stmt_result_metadata(statement),
                                                         MetadataRelease{&api});
    if (!metadata) {
        if (api.mysql_stmt_errno(statement) != 0) raise_statement(api, statement);
        if (forms != nullptr) forms->clear();
        return {};
    }
    const unsigned int columns = api.mysql_num_fields(metadata.get());
    const MYSQL_FIELD* fields = api.mysql_fetch_fields(metadata.get());
    if (forms != nullptr) {
        forms->clear();
        for (unsigned int i = 0; i < columns; ++i) forms->push_back(column_form(fields[i]));
    }
    std::vector<ColumnBuffer> buffers(columns);
    std::vector<MYSQL_BIND> binds(columns);
    for (unsigned int i = 0; i < columns; ++i) bind_column(fields[i], buffers[i], binds[i]);
    if (api.mysql_stmt_bind_result(statement, binds.data()) != 0 ||
        api.mysql_stmt_store_result(statement) != 0) {
        raise_statement(api, statement);
    }

    std::vector<Row> rows;
    for (;;) {
        int rc = api.mysql_stmt_fetch(statement);
        if (rc == MYSQL_NO_DATA) break;
        if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) raise_statement(api, statement);
        Row& row = rows.emplace_back();
        row.reserve(columns);
        for (unsigned int i = 0; i < columns; ++i) {
            row.push_back(column_value(api, statement, i, buffers[i], binds[i].is_unsigned != 0,
                                       exact_decimals));
        }
    }
    return rows;
}

}  // namespace

void MySQLDatabase::ConnectionCloser::operator()(st_mysql* connection) const noexcept {
    api->mysql_close(connection);
}

void MySQLDatabase::StatementCloser::operator()(st_mysql_stmt* statement) const noexcept {
    api->mysql_stmt_close(statement);
}

MySQLDatabase::MySQLDatabase(std::string host, Integer port, std::string database, std::string user,
                             std::string password)
    : host_(std::move(host)),
      port_(std::move(port)),
      database_(std::move(database)),
      user_(std::move(user)),
      password_(std::move(password)) {}

MySQLDatabase::~MySQLDatabase() {
    close();
}

FailureReason MySQLDatabase::reason(FailureReason::Kind kind) const {
    // An IPv6 address keeps its port apart in brackets.
    const std::string host = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    return {kind, host + ":" + port_.str(), user_, database_};
}

void MySQLDatabase::connect() {
    // The client would cut larger numbers to 16 bits and take 0 as 3306: another server.
    if (port_ < 1 || port_ > 65535) {
        throw DatabaseError(kConnectPrefix + ("port " + port_.str()) +
                            " is outside the range 1 to 65535");
    }
    std::shared_ptr<const Api> api = mysql_client::load();
    Connection opened(api->mysql_init(nullptr), ConnectionCloser{api.get()});
    if (!opened) raise_engine(CR_OUT_OF_MEMORY, "Out of memory", kConnectPrefix);
    MYSQL* raw = opened.get();

    // TCP always, so that host and port are honoured even for "localhost"; no reconnecting,
    // because a new session would silently drop the open transaction and run with autocommit.
    // The time-outs bound each wait; connecting as a whole is bounded by the deadline below.
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    const my_bool reconnect = 0;
    const unsigned int connect_seconds = whole_seconds(limits_.connect);
    const unsigned int silence_seconds = whole_seconds(limits_.silence);
    if (api->mysql_options(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4") != 0 ||
        api->mysql_options(raw, MYSQL_OPT_PROTOCOL, &protocol) != 0 ||
        api->mysql_options(raw, MYSQL_OPT_RECONNECT, &reconnect) != 0 ||
        api->mysql_options(raw, MYSQL_OPT_CONNECT_TIMEOUT, &connect_seconds) != 0 ||
        api->mysql_options(raw, MYSQL_OPT_READ_TIMEOUT, &silence_seconds) != 0 ||
        api->mysql_options(raw, MYSQL_OPT_WRITE_TIMEOUT, &silence_seconds) != 0) {
        raise_connection(*api, raw, kConnectPrefix);
    }
    const auto deadline = mysql_detail::Clock::now() + limits_.connect;
    const unsigned int port = port_.convert_to<unsigned int>();
    const ServerGreeting greeting = read_server_greeting(host_, port, deadline);
    if (greeting == ServerGreeting::late) {
        throw DatabaseError(
            kConnectPrefix + ("the server sent no greeting within " + describe(limits_.connect)),
            reason(FailureReason::Kind::no_answer));
    }
    const bool tls = greeting == ServerGreeting::offers_tls;
    set_transport(*api, raw, tls);
    {
        const mysql_detail::DeadlineScope scope(deadline);
        if (api->mysql_real_connect(raw, host_.c_str(), user_.c_str(), password_.c_str(),
                                    database_.c_str(), port, nullptr, 0) == nullptr) {
            // The client's message would name the method with whatever bytes the server sent.
            if (api->mysql_errno(raw) == CR_PLUGIN_NOT_ALLOWED) {
                throw DatabaseError(std::string(kConnectPrefix) +
                                        "the server asks for a login method that would send the "
                                        "password in the clear; only " +
                                        kLoginMethods + " are used",
                                    std::make_exception_ptr(
                                        EngineError(api->mysql_errno(raw), api->mysql_error(raw))));
            }
            if (const std::optional<FailureReason::Kind> kind =
                    login_failure(api->mysql_errno(raw))) {
                EngineError cause(api->mysql_errno(raw), api->mysql_error(raw));
                throw DatabaseError(kConnectPrefix + std::string(cause.what()), reason(*kind),
                                    std::make_exception_ptr(cause));
            }
            raise_connection(*api, raw, kConnectPrefix);
        }
    }
    // A null cipher is a plain session; Schannel under wine names no cipher ("") for a real one.
    if (tls && api->mysql_get_ssl_cipher(raw) == nullptr) {
        throw DatabaseError(std::string(kConnectPrefix) +
                                "the server offers TLS, but the session came up without it; "
                                "something between here and the server may have removed it",
                            reason(FailureReason::Kind::tls));
    }
    // The deadline's wait is for connecting only: statements wait as the client itself does,
    // within the limit on silence (on Windows each read would otherwise wait through it first).
    if (api->mariadb_get_infov != nullptr &&
        api->mysql_options(raw, MARIADB_OPT_IO_WAIT, nullptr) != 0) {
        raise_connection(*api, raw, kConnectPrefix);
    }
    if (api->mysql_autocommit(raw, 0) != 0) raise_connection(*api, raw, kConnectPrefix);
    close();
    server_bulk_ = server_offers_bulk(*api, raw);
    api_ = std::move(api);
    connection_ = std::move(opened);
    // A command longer than the server's packet limit ends the session; half of it leaves room
    // for the headers and for any estimate that falls short. Batches of rows and the scan's
    // statements that read many tables both keep within it.
    const Integer limit =
        to_integer(fetchall("SELECT @@max_allowed_packet").at(0).at(0), "Packet limit");
    batch_bytes_ =
        std::clamp<std::size_t>((limit / 2).convert_to<std::size_t>(), 1, kMaxBatchBytes);
}

void MySQLDatabase::close() noexcept {
    statements_.clear();
    connection_.reset();
    // The server gives up a session's locks when it ends.
    program_lock_ = false;
    tables_locked_ = false;
}

MYSQL* MySQLDatabase::handle() const {
    if (!connection_) throw DatabaseError("Database is not connected");
    return connection_.get();
}

MySQLDatabase::Statement MySQLDatabase::prepare(std::string_view sql, std::size_t parameter_count) {
    MYSQL* connection = handle();
    const Api& api = *api_;
    // A statement without parameters is sent unchanged.
    std::string text;
    if (parameter_count != 0) {
        const std::size_t markers = convert_markers(sql, text);
        if (markers != parameter_count) raise_count_mismatch(markers, parameter_count);
    } else {
        text = sql;
    }
    Statement statement(api.mysql_stmt_init(connection), StatementCloser{&api});
    if (!statement) raise_connection(api, connection);
    if (api.mysql_stmt_prepare(statement.get(), text.data(), text.size()) != 0) {
        raise_statement(api, statement.get());
    }
    return statement;
}

MYSQL_STMT* MySQLDatabase::prepared(std::string_view sql, std::size_t parameter_count) {
    handle();
    const Api& api = *api_;
    // The same text with parameters is another statement than without.
    const bool converted = parameter_count != 0;
    auto found = std::find_if(statements_.begin(), statements_.end(), [&](const auto& cached) {
        return cached.sql == sql && cached.converted == converted;
    });
    if (found == statements_.end()) {
        Statement statement = prepare(sql, parameter_count);
        // A bare "?" in the text is a marker too, and only the server counts it.
        const std::size_t markers = api.mysql_stmt_param_count(statement.get());
        if (statements_.size() >= kStatementCacheSize) {
            statements_.erase(std::min_element(
                statements_.begin(), statements_.end(),
                [](const auto& a, const auto& b) { return a.last_used < b.last_used; }));
        }
        statements_.push_back(
            CachedStatement{std::string(sql), converted, std::move(statement), markers});
        found = std::prev(statements_.end());
    }
    found->last_used = ++statement_uses_;
    if (found->parameter_count != parameter_count) {
        raise_count_mismatch(found->parameter_count, parameter_count);
    }
    return found->statement.get();
}

MYSQL_STMT* MySQLDatabase::run(std::string_view sql, const Params& params) {
    MYSQL_STMT* statement = prepared(sql, params.size());
    execute_with(*api_, statement, params);
    return statement;
}

std::vector<Row> MySQLDatabase::fetchall(std::string_view sql, const Params& params) {
    return fetch(sql, params, false);
}

std::vector<Row> MySQLDatabase::fetch(std::string_view sql, const Params& params,
                                      bool exact_decimals) {
    return fetch_rows(*api_, run(sql, params), nullptr, exact_decimals);
}

std::vector<Row> MySQLDatabase::fetch_once(std::string_view sql, const Params& params,
                                           std::vector<ColumnForm>& forms) {
    Statement statement = prepare(sql, params.size());
    const Api& api = *api_;
    const std::size_t markers = api.mysql_stmt_param_count(statement.get());
    if (markers != params.size()) raise_count_mismatch(markers, params.size());
    execute_with(api, statement.get(), params);
    return fetch_rows(api, statement.get(), &forms, false);
}

bool MySQLDatabase::table_exists(std::string_view name) {
    return !fetchall(
                "SELECT 1 FROM information_schema.tables WHERE table_schema=%s AND table_name=%s",
                {database_, std::string(name)})
                .empty();
}

std::vector<Database::TableEngine> MySQLDatabase::tables_without_rollback(
    const std::vector<std::string>& tables) {
    std::vector<TableEngine> found;
    if (tables.empty()) return found;
    const std::vector<Row> rows = fetchall(
        "SELECT t.TABLE_NAME, t.ENGINE FROM information_schema.TABLES t "
        "JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
        "WHERE t.TABLE_SCHEMA = %s AND e.TRANSACTIONS <> 'YES'",
        {database_});
    for (const std::string& table : tables) {
        for (const Row& row : rows) {
            const auto* name = std::get_if<std::string>(&row.at(0));
            const auto* engine = std::get_if<std::string>(&row.at(1));
            if (name != nullptr && engine != nullptr && *name == table) {
                found.push_back({table, *engine});
            }
        }
    }
    return found;
}

std::vector<std::string> MySQLDatabase::views_among(const std::vector<std::string>& tables) {
    std::vector<std::string> views;
    if (tables.empty()) return views;
    const std::vector<Row> rows = fetchall(
        "SELECT TABLE_NAME FROM information_schema.TABLES "
        "WHERE TABLE_SCHEMA = %s AND TABLE_TYPE = 'VIEW'",
        {database_});
    for (const std::string& table : tables) {
        for (const Row& row : rows) {
            if (value_text(row.at(0)) == table) views.push_back(table);
        }
    }
    return views;
}

std::string MySQLDatabase::quote(std::string_view identifier) const {
    return "`" + std::string(validate_table_name(identifier)) + "`";
}

Integer MySQLDatabase::execute(std::string_view sql, const Params& params) {
    MYSQL_STMT* statement = run(sql, params);
    const Api& api = *api_;
    ResultRelease release(api, statement);
    // Rows that a statement returns anyway are read off, so the connection stays in step.
    if (api.mysql_stmt_field_count(statement) > 0 && api.mysql_stmt_store_result(statement) != 0) {
        raise_statement(api, statement);
    }
    return Integer(api.mysql_stmt_affected_rows(statement));
}

Integer MySQLDatabase::execute_many(std::string_view sql, const std::vector<Params>& rows) {
    handle();
    Integer total = 0;
    std::size_t begin = 0;
    // A statement without parameters has nothing to put in arrays. A server that logs changes
    // as statements refuses batches; then the rest goes row by row.
    if (!rows.empty() && !rows.front().empty()) {
        while (begin < rows.size() && bulk_execution()) {
            const std::size_t end = batch_end(rows, begin, batch_rows_, batch_bytes_);
            total += execute_batch(sql, rows, begin, end);
            begin = end;
        }
    }
    return total + execute_each(sql, rows, begin, rows.size());
}

Integer MySQLDatabase::execute_each(std::string_view sql, const std::vector<Params>& rows,
                                    std::size_t begin, std::size_t end) {
    Integer total = 0;
    for (std::size_t row = begin; row < end; ++row) total += execute(sql, rows[row]);
    return total;
}

Integer MySQLDatabase::execute_batch(std::string_view sql, const std::vector<Params>& rows,
                                     std::size_t begin, std::size_t end) {
    const std::size_t parameters = rows[begin].size();
    MYSQL_STMT* statement = prepared(sql, parameters);
    for (std::size_t row = begin; row < end; ++row) {
        if (rows[row].size() != parameters) raise_count_mismatch(parameters, rows[row].size());
    }
    const Api& api = *api_;
    std::vector<ParameterArray> arrays(parameters);
    std::vector<MYSQL_BIND> binds(parameters);
    for (std::size_t i = 0; i < parameters; ++i) {
        if (!bind_parameter_array(rows, begin, end, i, arrays[i], binds[i])) {
            return execute_each(sql, rows, begin, end);
        }
    }
    // One COM_STMT_BULK_EXECUTE: the server runs the statement for each row in turn and
    // answers once, with the rows affected by all of them.
    const auto size = static_cast<unsigned int>(end - begin);
    {
        ArraySizeReset reset(api, statement);
        if (api.mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &size) == 0 &&
            api.mysql_stmt_bind_param(statement, binds.data()) == 0 &&
            api.mysql_stmt_execute(statement) == 0) {
            ResultRelease release(api, statement);
            if (api.mysql_stmt_field_count(statement) > 0 &&
                api.mysql_stmt_store_result(statement) != 0) {
                raise_statement(api, statement);
            }
            return Integer(api.mysql_stmt_affected_rows(statement));
        }
        // A server that writes its change log as statements refuses a batch before it runs
        // any of its rows, and will refuse every later one of this session.
        if (api.mysql_stmt_errno(statement) != ER_BINLOG_NON_SUPPORTED_BULK) {
            raise_statement(api, statement);
        }
    }
    server_bulk_ = false;
    return execute_each(sql, rows, begin, end);
}

void MySQLDatabase::set_bulk_execution(bool enabled, std::size_t batch_rows) {
    bulk_enabled_ = enabled;
    batch_rows_ = std::clamp<std::size_t>(batch_rows, 1, std::numeric_limits<unsigned int>::max());
}

void MySQLDatabase::commit() {
    if (!connection_) return;
    if (api_->mysql_commit(connection_.get()) != 0) {
        throw EngineError(api_->mysql_errno(connection_.get()),
                          api_->mysql_error(connection_.get()));
    }
    release_locks();
}

void MySQLDatabase::rollback() {
    if (!connection_) return;
    if (api_->mysql_rollback(connection_.get()) != 0) {
        throw EngineError(api_->mysql_errno(connection_.get()),
                          api_->mysql_error(connection_.get()));
    }
    release_locks();
}

}  // namespace library_cleaner
