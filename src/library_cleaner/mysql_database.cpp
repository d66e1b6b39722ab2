#include "mysql_database.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "mysql_client.h"

namespace library_cleaner {

namespace {

using mysql_client::Api;

constexpr const char* kConnectPrefix = "Could not connect to MySQL: ";
// The server caps prepared statements for all its clients together (max_prepared_stmt_count),
// so a scan of many libraries keeps only the statements used most recently.
constexpr std::size_t kStatementCacheSize = 64;
constexpr std::size_t kInitialTextBuffer = 256;
// The character set number of binary strings and blobs.
constexpr unsigned int kBinaryCharset = 63;

// Where a comment that the server skips starts at `i`, its length; else 0. "/*!" and "/*M!"
// are not skipped: the server runs what they hold.
std::size_t comment_length(std::string_view sql, std::size_t i) {
    const std::string_view rest = sql.substr(i);
    std::size_t end = std::string_view::npos;
    if (rest.starts_with('#')) {
        end = rest.find('\n');
    } else if (rest.starts_with("--")) {
        // Only a double dash before white space, a control character or the end opens one.
        if (rest.size() > 2 && static_cast<unsigned char>(rest[2]) > ' ' && rest[2] != 0x7F) {
            return 0;
        }
        end = rest.find('\n');
    } else if (rest.starts_with("/*") && !rest.starts_with("/*!") && !rest.starts_with("/*M!")) {
        end = rest.find("*/", 2);
        if (end != std::string_view::npos) end += 1;
    } else {
        return 0;
    }
    return end == std::string_view::npos ? rest.size() : end + 1;
}

// "%s" outside quoted strings, backquoted names and comments becomes the client's "?" marker.
std::size_t convert_markers(std::string_view sql, std::string& out) {
    out.reserve(sql.size());
    std::size_t markers = 0;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote != 0) {
            out += c;
            if (c == '\\' && quote != '`' && i + 1 < sql.size()) {
                out += sql[++i];
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            out += c;
        } else if (const std::size_t comment = comment_length(sql, i); comment != 0) {
            out.append(sql.substr(i, comment));
            i += comment - 1;
        } else if (c == '%' && i + 1 < sql.size() && sql[i + 1] == 's') {
            out += '?';
            ++i;
            ++markers;
        } else {
            out += c;
        }
    }
    return markers;
}

[[noreturn]] void raise_count_mismatch(std::size_t markers, std::size_t parameters) {
    throw DatabaseError("The statement has " + std::to_string(markers) +
                        " parameter markers, but " + std::to_string(parameters) +
                        " parameters were given");
}

[[noreturn]] void raise_engine(unsigned int code, const char* message,
                               std::string_view prefix = {}) {
    EngineError cause(code, message);
    throw DatabaseError(std::string(prefix) + cause.what(), std::make_exception_ptr(cause));
}

[[noreturn]] void raise_connection(const Api& api, MYSQL* connection,
                                   std::string_view prefix = {}) {
    raise_engine(api.mysql_errno(connection), api.mysql_error(connection), prefix);
}

[[noreturn]] void raise_statement(const Api& api, MYSQL_STMT* statement) {
    raise_engine(api.mysql_stmt_errno(statement), api.mysql_stmt_error(statement));
}

// The buffers behind one bound parameter; they must live until the statement has run.
struct ParameterBuffer {
    long long signed_value = 0;
    unsigned long long unsigned_value = 0;
    double real = 0;
    std::string decimal;
};

void bind_parameter(const Value& value, ParameterBuffer& buffer, MYSQL_BIND& bind) {
    if (std::holds_alternative<std::monostate>(value)) {
        bind.buffer_type = MYSQL_TYPE_NULL;
    } else if (const auto* integer = std::get_if<Integer>(&value)) {
        if (*integer >= std::numeric_limits<long long>::min() &&
            *integer <= std::numeric_limits<long long>::max()) {
            buffer.signed_value = integer->convert_to<long long>();
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &buffer.signed_value;
        } else if (*integer > 0 && *integer <= std::numeric_limits<unsigned long long>::max()) {
            buffer.unsigned_value = integer->convert_to<unsigned long long>();
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &buffer.unsigned_value;
            bind.is_unsigned = 1;
        } else {
            // Sent as an exact decimal: as text the server would compare it as a real number.
            buffer.decimal = integer->str();
            bind.buffer_type = MYSQL_TYPE_NEWDECIMAL;
            bind.buffer = buffer.decimal.data();
            bind.buffer_length = buffer.decimal.size();
        }
    } else if (const auto* real = std::get_if<double>(&value)) {
        buffer.real = *real;
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &buffer.real;
    } else {
        const std::string& data = std::holds_alternative<std::string>(value)
                                      ? std::get<std::string>(value)
                                      : std::get<Bytes>(value).data;
        // Blobs reach the server as bytes, strings in the connection's utf8mb4.
        bind.buffer_type =
            std::holds_alternative<std::string>(value) ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
        // The client only reads parameter buffers.
        bind.buffer = const_cast<char*>(data.data());
        bind.buffer_length = data.size();
    }
}

// Bulk execution reads each parameter from arrays over the rows of a batch: fixed-size values
// side by side, texts as pointers with their lengths, and an indicator per row for null.
struct ParameterArray {
    std::vector<long long> signed_values;
    std::vector<unsigned long long> unsigned_values;
    std::vector<double> reals;
    std::vector<std::string> decimals;
    std::vector<const char*> pointers;
    std::vector<unsigned long> lengths;
    std::vector<char> indicators;
};

// Integers take the narrowest array type that holds every value of the column exactly.
enum class IntegerWidth { signed_64, unsigned_64, decimal };

IntegerWidth integer_width(const std::vector<Params>& rows, std::size_t begin, std::size_t end,
                           std::size_t column) {
    bool negative = false;
    bool beyond_signed = false;
    for (std::size_t row = begin; row < end; ++row) {
        const auto* integer = std::get_if<Integer>(&rows[row][column]);
        if (integer == nullptr) continue;
        if (*integer < std::numeric_limits<long long>::min() ||
            *integer > std::numeric_limits<unsigned long long>::max()) {
            return IntegerWidth::decimal;
        }
        negative = negative || *integer < 0;
        beyond_signed = beyond_signed || *integer > std::numeric_limits<long long>::max();
    }
    if (!beyond_signed) return IntegerWidth::signed_64;
    return negative ? IntegerWidth::decimal : IntegerWidth::unsigned_64;
}

void add_text(ParameterArray& array, const char* data, std::size_t size) {
    array.pointers.push_back(data);
    array.lengths.push_back(static_cast<unsigned long>(size));
}

enum class ArrayKind { null, integer, real, text, bytes };

ArrayKind array_kind(const Value& value) {
    if (std::holds_alternative<Integer>(value)) return ArrayKind::integer;
    if (std::holds_alternative<double>(value)) return ArrayKind::real;
    if (std::holds_alternative<std::string>(value)) return ArrayKind::text;
    if (std::holds_alternative<Bytes>(value)) return ArrayKind::bytes;
    return ArrayKind::null;
}

// Fills the arrays of one parameter over rows [begin, end). Returns false when the column mixes
// kinds of values (say a number in one row and a text in the next), which one array cannot carry.
bool bind_parameter_array(const std::vector<Params>& rows, std::size_t begin, std::size_t end,
                          std::size_t column, ParameterArray& array, MYSQL_BIND& bind) {
    ArrayKind kind = ArrayKind::null;
    for (std::size_t row = begin; row < end; ++row) {
        const ArrayKind found = array_kind(rows[row][column]);
        if (found == ArrayKind::null || found == kind) continue;
        if (kind != ArrayKind::null) return false;
        kind = found;
    }
    const std::size_t count = end - begin;
    const IntegerWidth width = kind == ArrayKind::integer ? integer_width(rows, begin, end, column)
                                                          : IntegerWidth::signed_64;
    if (width == IntegerWidth::decimal) {
        // Built in full first, so that the pointers taken below stay valid.
        array.decimals.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (const auto* integer = std::get_if<Integer>(&rows[begin + i][column])) {
                array.decimals[i] = integer->str();
            }
        }
    }
    array.indicators.assign(count, STMT_INDICATOR_NONE);
    const Integer zero;
    for (std::size_t i = 0; i < count; ++i) {
        const Value& value = rows[begin + i][column];
        const bool null = std::holds_alternative<std::monostate>(value);
        if (null) array.indicators[i] = STMT_INDICATOR_NULL;
        switch (kind) {
            case ArrayKind::null:
                break;
            case ArrayKind::integer: {
                const Integer& integer = null ? zero : std::get<Integer>(value);
                if (width == IntegerWidth::signed_64) {
                    array.signed_values.push_back(integer.convert_to<long long>());
                } else if (width == IntegerWidth::unsigned_64) {
                    array.unsigned_values.push_back(integer.convert_to<unsigned long long>());
                } else {
                    add_text(array, array.decimals[i].data(), array.decimals[i].size());
                }
                break;
            }
            case ArrayKind::real:
                array.reals.push_back(null ? 0.0 : std::get<double>(value));
                break;
            case ArrayKind::text:
            case ArrayKind::bytes: {
                const std::string* data = null                      ? nullptr
                                          : kind == ArrayKind::text ? &std::get<std::string>(value)
                                                                    : &std::get<Bytes>(value).data;
                add_text(array, data == nullptr ? "" : data->data(),
                         data == nullptr ? 0 : data->size());
                break;
            }
        }
    }

    bind.u.indicator = array.indicators.data();
    switch (kind) {
        case ArrayKind::null:
            bind.buffer_type = MYSQL_TYPE_NULL;
            return true;
        case ArrayKind::real:
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = array.reals.data();
            return true;
        case ArrayKind::integer:
            if (width == IntegerWidth::signed_64) {
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = array.signed_values.data();
                return true;
            }
            if (width == IntegerWidth::unsigned_64) {
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = array.unsigned_values.data();
                bind.is_unsigned = 1;
                return true;
            }
            // Exact decimals, as for single rows.
            bind.buffer_type = MYSQL_TYPE_NEWDECIMAL;
            break;
        case ArrayKind::text:
            bind.buffer_type = MYSQL_TYPE_STRING;
            break;
        case ArrayKind::bytes:
            bind.buffer_type = MYSQL_TYPE_BLOB;
            break;
    }
    bind.buffer = array.pointers.data();
    bind.length = array.lengths.data();
    return true;
}

// A batch ends after `max_rows` rows or once it holds about `max_bytes` bytes.
std::size_t batch_end(const std::vector<Params>& rows, std::size_t begin, std::size_t max_rows,
                      std::size_t max_bytes) {
    std::size_t bytes = 0;
    std::size_t end = begin;
    while (end < rows.size() && end - begin < max_rows && bytes < max_bytes) {
        for (const Value& value : rows[end]) {
            // A length or indicator byte and at most a 65-digit decimal for anything not text.
            if (const auto* text = std::get_if<std::string>(&value)) {
                bytes += text->size() + 9;
            } else if (const auto* bytes_value = std::get_if<Bytes>(&value)) {
                bytes += bytes_value->data.size() + 9;
            } else {
                bytes += 80;
            }
        }
        ++end;
    }
    return end;
}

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

enum class ColumnKind { integer, real, decimal, text, bytes };

ColumnKind column_kind(const MYSQL_FIELD& field) {
    switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            return ColumnKind::integer;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            return ColumnKind::real;
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            return ColumnKind::decimal;
        case MYSQL_TYPE_BIT:
            return ColumnKind::bytes;
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_GEOMETRY:
            return field.charsetnr == kBinaryCharset ? ColumnKind::bytes : ColumnKind::text;
        default:
            return ColumnKind::text;
    }
}

// The buffers one result column is fetched into.
struct ColumnBuffer {
    ColumnKind kind = ColumnKind::text;
    unsigned long long integer = 0;
    double real = 0;
    std::string text;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
};

void bind_column(const MYSQL_FIELD& field, ColumnBuffer& buffer, MYSQL_BIND& bind) {
    buffer.kind = column_kind(field);
    bind.is_null = &buffer.is_null;
    bind.error = &buffer.error;
    bind.length = &buffer.length;
    switch (buffer.kind) {
        case ColumnKind::integer:
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &buffer.integer;
            bind.is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
            break;
        case ColumnKind::real:
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &buffer.real;
            break;
        default:
            // Everything else arrives as its text; longer values are fetched again in full.
            buffer.text.resize(kInitialTextBuffer);
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = buffer.text.data();
            bind.buffer_length = buffer.text.size();
            break;
    }
}

double parse_real(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw DatabaseError("The server sent a malformed number: " + std::string(text));
    }
    return value;
}

// A decimal whose fraction is all zeros is that whole number exactly, at any width. Any other
// arrives as a real, or as its exact text where the real would round it to a whole number.
Value decimal_value(const std::string& text) {
    const std::size_t point = text.find('.');
    const std::string_view fraction =
        point == std::string::npos ? std::string_view() : std::string_view(text).substr(point + 1);
    if (fraction.find_first_not_of('0') == std::string_view::npos) {
        if (std::optional<Integer> number =
                integer_from_decimal(std::string_view(text).substr(0, point))) {
            return *number;
        }
        throw DatabaseError("The server sent a malformed number: " + text);
    }
    const double real = parse_real(text);
    if (std::trunc(real) == real) return text;
    return real;
}

Value column_value(const Api& api, MYSQL_STMT* statement, unsigned int column, ColumnBuffer& buffer,
                   bool is_unsigned) {
    if (buffer.is_null) return std::monostate{};
    if (buffer.kind == ColumnKind::integer) {
        if (is_unsigned) return Integer(buffer.integer);
        long long signed_value = 0;
        std::memcpy(&signed_value, &buffer.integer, sizeof signed_value);
        return Integer(signed_value);
    }
    if (buffer.kind == ColumnKind::real) return buffer.real;

    std::string text;
    if (buffer.length <= buffer.text.size()) {
        text.assign(buffer.text.data(), buffer.length);
    } else {
        text.resize(buffer.length);
        MYSQL_BIND whole{};
        unsigned long length = 0;
        whole.buffer_type = MYSQL_TYPE_STRING;
        whole.buffer = text.data();
        whole.buffer_length = text.size();
        whole.length = &length;
        if (api.mysql_stmt_fetch_column(statement, &whole, column, 0) != 0) {
            raise_statement(api, statement);
        }
        text.resize(std::min<std::size_t>(length, text.size()));
    }
    switch (buffer.kind) {
        case ColumnKind::decimal:
            return decimal_value(text);
        case ColumnKind::bytes:
            return Bytes{std::move(text)};
        default:
            return text;
    }
}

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
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    const my_bool reconnect = 0;
    if (api->mysql_options(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4") != 0 ||
        api->mysql_options(raw, MYSQL_OPT_PROTOCOL, &protocol) != 0 ||
        api->mysql_options(raw, MYSQL_OPT_RECONNECT, &reconnect) != 0) {
        raise_connection(*api, raw, kConnectPrefix);
    }
    if (api->mysql_real_connect(raw, host_.c_str(), user_.c_str(), password_.c_str(),
                                database_.c_str(), port_.convert_to<unsigned int>(), nullptr,
                                0) == nullptr ||
        api->mysql_autocommit(raw, 0) != 0) {
        raise_connection(*api, raw, kConnectPrefix);
    }
    close();
    server_bulk_ = server_offers_bulk(*api, raw);
    api_ = std::move(api);
    connection_ = std::move(opened);
    if (server_bulk_) {
        // A command longer than the server's packet limit ends the session; half of it leaves
        // room for the headers and for any estimate that falls short.
        const Integer limit =
            to_integer(fetchall("SELECT @@max_allowed_packet").at(0).at(0), "Packet limit");
        batch_bytes_ =
            std::clamp<std::size_t>((limit / 2).convert_to<std::size_t>(), 1, kMaxBatchBytes);
    }
}

void MySQLDatabase::close() noexcept {
    statements_.clear();
    connection_.reset();
}

MYSQL* MySQLDatabase::handle() const {
    if (!connection_) throw DatabaseError("Database is not connected");
    return connection_.get();
}

MYSQL_STMT* MySQLDatabase::prepared(std::string_view sql, std::size_t parameter_count) {
    MYSQL* connection = handle();
    const Api& api = *api_;
    // A statement without parameters is sent unchanged; the same text with parameters is not.
    const bool converted = parameter_count != 0;
    auto found = std::find_if(statements_.begin(), statements_.end(), [&](const auto& cached) {
        return cached.sql == sql && cached.converted == converted;
    });
    if (found == statements_.end()) {
        std::string text;
        if (converted) {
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
    const Api& api = *api_;
    std::vector<ParameterBuffer> buffers(params.size());
    std::vector<MYSQL_BIND> binds(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) bind_parameter(params[i], buffers[i], binds[i]);
    if (!binds.empty() && api.mysql_stmt_bind_param(statement, binds.data()) != 0) {
        raise_statement(api, statement);
    }
    if (api.mysql_stmt_execute(statement) != 0) raise_statement(api, statement);
    return statement;
}

std::vector<Row> MySQLDatabase::fetchall(std::string_view sql, const Params& params) {
    MYSQL_STMT* statement = run(sql, params);
    const Api& api = *api_;
    ResultRelease release(api, statement);
    std::unique_ptr<MYSQL_RES, MetadataRelease> metadata(api.mysql_stmt_result_metadata(statement),
                                                         MetadataRelease{&api});
    if (!metadata) {
        if (api.mysql_stmt_errno(statement) != 0) raise_statement(api, statement);
        return {};
    }
    const unsigned int columns = api.mysql_num_fields(metadata.get());
    const MYSQL_FIELD* fields = api.mysql_fetch_fields(metadata.get());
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
            row.push_back(column_value(api, statement, i, buffers[i], binds[i].is_unsigned != 0));
        }
    }
    return rows;
}

bool MySQLDatabase::table_exists(std::string_view name) {
    return !fetchall(
                "SELECT 1 FROM information_schema.tables WHERE table_schema=%s AND table_name=%s",
                {database_, std::string(name)})
                .empty();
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
}

void MySQLDatabase::rollback() {
    if (!connection_) return;
    if (api_->mysql_rollback(connection_.get()) != 0) {
        throw EngineError(api_->mysql_errno(connection_.get()),
                          api_->mysql_error(connection_.get()));
    }
}

}  // namespace library_cleaner
