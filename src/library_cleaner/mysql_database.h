#pragma once

#include <string>
#include <string_view>

#include "database.h"

namespace library_cleaner {

class MySQLDatabase : public Database {
public:
    MySQLDatabase(std::string host, Integer port, std::string database, std::string user,
                  std::string password);
    ~MySQLDatabase() override;

    void connect() override;
    void close() noexcept override;
    std::vector<Row> fetchall(std::string_view sql, const Params& params = {}) override;
    bool table_exists(std::string_view name) override;
    std::string quote(std::string_view identifier) const override;
    Integer execute(std::string_view sql, const Params& params = {}) override;
    void commit() override;
    void rollback() override;
    std::string_view placeholder() const override { return "%s"; }
};

}  // namespace library_cleaner
