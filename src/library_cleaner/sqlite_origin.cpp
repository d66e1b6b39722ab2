/*
 * Gives an SQLite database its origin: the kind "sqlite", the file's path as its identity, and
 * that path normalised under the native conventions.
 */
#include "sqlite_database.h"

namespace library_cleaner {

DatabaseOrigin SQLiteDatabase::origin() {
    std::error_code error;
    std::filesystem::path file = std::filesystem::canonical(path_, error);
    if (error) file = std::filesystem::absolute(path_);
    const std::u8string text = file.u8string();
    const std::string identity(text.begin(), text.end());
    return {"sqlite", identity, normalise_path(identity, PathConventions::native())};
}

}  // namespace library_cleaner
