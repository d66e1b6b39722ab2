#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace library_cleaner {

// Why a file named like a backup set's file was passed over.
enum class UnreadReason {
    not_a_file,        // a link, a pipe, a device or a folder
    cannot_read,       // the system refused to open or read it
    not_written_here,  // not a file of a set that this program wrote
    changed,           // one of this program's files, changed since
};

class UnreadableFile : public std::runtime_error {
  public:
    explicit UnreadableFile(UnreadReason reason)
        : std::runtime_error("a backup set's file cannot be read"), reason_(reason) {}
    UnreadReason reason() const noexcept { return reason_; }

  private:
    UnreadReason reason_;
};

// Reads a file of a folder that others may have put things into: only a regular file itself is
// opened, never through a link and never a pipe or device, so a read can neither block nor go
// elsewhere. Throws UnreadableFile (not_a_file, cannot_read).
class RegularFileReader {
  public:
    explicit RegularFileReader(const std::filesystem::path& path);
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    // The size when it was opened.
    std::uintmax_t size() const noexcept { return size_; }
    // Up to `most` bytes into `into`; 0 at the end.
    std::size_t read(char* into, std::size_t most);
    // Up to `most` bytes from `offset` on; 0 at or past the end.
    std::size_t read_at(std::uint64_t offset, char* into, std::size_t most);

  private:
    int descriptor_ = -1;
    std::uintmax_t size_ = 0;
};

// The whole of such a file.
std::string read_regular_file(const std::filesystem::path& path);

}  // namespace library_cleaner
