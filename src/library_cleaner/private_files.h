#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "text_sink.h"

namespace library_cleaner {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using NewFile = std::unique_ptr<std::FILE, FileCloser>;

// Creates `path`, readable by its owner only, and fails when it already exists, so no earlier
// file is ever replaced.
NewFile create_new_file(const std::filesystem::path& path);

// Fails unless `path` still names `file` itself, not a link or another file put in its place.
// Windows: nothing is checked; the folder's access rules keep other users out.
void expect_same_file(std::FILE* file, const std::filesystem::path& path);

// A file made as create_new_file makes it, written as its pieces come; finish() writes the rest
// and closes it, and sync_file_at() then puts it on the disk. A file not finished, or one that
// cannot be written whole, is removed again: a cut file would only mislead.
class NewFileWriter : public TextSink {
  public:
    explicit NewFileWriter(std::filesystem::path path);
    ~NewFileWriter() override;
    NewFileWriter(const NewFileWriter&) = delete;
    NewFileWriter& operator=(const NewFileWriter&) = delete;

    void write(std::string_view piece) override;
    void finish();
    const std::filesystem::path& path() const { return path_; }

  private:
    [[noreturn]] void fail(int error);

    std::filesystem::path path_;
    NewFile file_;
};

// Creates `path` as create_new_file does and writes `content` through to the disk; removes it
// again when it cannot be written whole.
void write_new_file(const std::filesystem::path& path, std::string_view content);

// Writes the file's data through to the disk.
void sync_file_at(const std::filesystem::path& file);

// Makes the folder's new entries durable; Windows keeps them with the files' own flush.
void sync_folder(const std::filesystem::path& folder);

// Creates the folder with its missing parents. On POSIX each folder made here is its owner's
// alone (0700; the umask can only narrow it), and a folder that another user owns or may write
// is refused, at every level, before anything is written into it. On Windows new folders take
// the access rules of the per-user folder they are made in.
void create_private_directories(const std::filesystem::path& folder);

}  // namespace library_cleaner
