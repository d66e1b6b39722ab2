#pragma once

#include <latch>

#include "support/forwarding_database.h"

namespace test_support {

// Counts `arrived` down once, the first time its connection comes to a point where it may have
// to wait for another: taking the write lock, the set's locking read, writing rows. Two
// cleanups or restores held up by a lock the test holds have both arrived once the latch opens.
class ArrivingDatabase : public ForwardingDatabase {
  public:
    ArrivingDatabase(library_cleaner::Database& inner, std::latch& arrived)
        : ForwardingDatabase(inner), arrived_(arrived) {}

    void begin_write_transaction() override {
        arrive();
        inner_.begin_write_transaction();
    }
    std::unique_ptr<library_cleaner::DeletedRowsReader> deleted_rows(
        const library_cleaner::ScanResult& scan) override {
        arrive();
        return inner_.deleted_rows(scan);
    }
    library_cleaner::Integer execute_many(
        std::string_view sql, const std::vector<library_cleaner::Params>& rows) override {
        arrive();
        return inner_.execute_many(sql, rows);
    }

  private:
    void arrive() {
        if (!counted_) {
            counted_ = true;
            arrived_.count_down();
        }
    }

    std::latch& arrived_;
    bool counted_ = false;
};

}  // namespace test_support
