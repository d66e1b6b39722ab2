#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "library_cleaner/cleaner.h"
#include "library_cleaner/models.h"
#include "library_cleaner/restore.h"

namespace library_cleaner::cli {

// Receives a document in pieces of about a mebibyte, so that a large one is never held whole.
using JsonSink = std::function<void(std::string_view)>;

// The scan as one JSON object: the counts and every library in scan order with its orphaned
// entries; whole numbers of any width as JSON numbers, text as UTF-8.
void write_scan_json(const ScanResult& scan, const JsonSink& sink);

// {"scan": the fresh scan, "deleted": N, "backup_files": [paths], "stamp": the set's stamp}.
void write_cleanup_json(const CleanupResult& cleanup, const JsonSink& sink);

// {"stamp": the set, "restored": N, "kept": N}.
std::string restore_json(std::string_view stamp, const RestoreResult& result);

}  // namespace library_cleaner::cli
