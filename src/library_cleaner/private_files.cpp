/*
 * Creates files and folders that only their owner can reach, and writes them so that a failure
 * leaves no partial file behind. create_new_file opens a path exclusively, so an existing path is
 * refused. NewFileWriter holds that file and deletes it unless finish closes it cleanly.
 * write_new_file adds a sync to disk and removes the file if the sync fails. On POSIX,
 * create_private_directories makes each level of a folder with mode 0700 and checks every level's
 * owner and write bits. expect_same_file checks that an open file is still the one its name points
 * at.
 */
#include "private_files.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "database.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace library_cleaner {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void raise_file_error(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

NewFile create_new_file(const fs::path& path) {
    // Cleared so that a failure that sets no errno is reported with EEXIST.
    errno = 0;
#ifdef _WIN32
    // The Windows C runtime ignores fopen's "x"; only the exclusive open refuses a file.
    const int descriptor =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    NewFile file(descriptor < 0 ? nullptr : _fdopen(descriptor, "wb"));
    // When fdopen fails, the open descriptor is closed here; file stays empty and the error is
    // raised below.
    if (descriptor >= 0 && !file) _close(descriptor);
#else
    // Readable by its owner only from the moment it exists: the set holds the whole library.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    NewFile file(descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb"));
    if (descriptor >= 0 && !file) ::close(descriptor);
#endif
    if (!file) raise_file_error("cannot create file", path, errno != 0 ? errno : EEXIST);
    return file;
}

// Reopens the file by name to flush it to disk. errno is saved before the close, which could
// change it.
void sync_file_at(const fs::path& file) {
#ifdef _WIN32
    // Only a handle that may write can be flushed.
    const int descriptor = _wopen(file.c_str(), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) raise_file_error("cannot open file", file, errno);
    const bool synced = _commit(descriptor) == 0;
    const int error = errno;
    _close(descriptor);
#else
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) raise_file_error("cannot open file", file, errno);
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
#endif
    if (!synced) raise_file_error("cannot sync file", file, error);
}

// On POSIX this makes the folder's entries, such as a newly created file's name, durable; on
// Windows it does nothing.
void sync_folder(const fs::path& folder) {
#ifndef _WIN32
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) raise_file_error("cannot open folder", folder, errno);
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    if (!synced) raise_file_error("cannot sync folder", folder, error);
#else
    (void)folder;
#endif
}

#ifndef _WIN32
namespace {

std::string shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Refuses `level` of the backup folder `folder` unless no other user can change what it holds:
// the folder itself must be the user's own, a folder above it the user's or the system's; none
// may be written by others, except a folder above whose sticky bit (as on /tmp) keeps them from
// moving or removing what they do not own. A link is judged by its own owner, then its target
// level by level.
void check_level(const fs::path& folder, const fs::path& level, bool own, bool follow) {
    // lstat reports a link itself rather than its target, so the link's own owner is judged.
    struct stat status {};
    if (::lstat(level.c_str(), &status) != 0) {
        raise_file_error("cannot inspect folder", level, errno);
    }
    const uid_t user = ::geteuid();
    const std::string unsafe = "The backup folder \"" + shown(folder) + "\" is not safe: \"";
    // The folder itself must belong to the effective user. A level above it may also belong to
    // root.
    if (status.st_uid != user && (own || status.st_uid != 0)) {
        throw DatabaseError(unsafe + shown(level) + "\" belongs to another user.");
    }
    if (S_ISLNK(status.st_mode)) {
        // Links are followed only at a level reached while creating. Inside a resolved target,
        // finding a link means the path changed after canonical resolved it.
        if (!follow) raise_file_error("folder changed while it was checked", level, ELOOP);
        const fs::path target = fs::canonical(level);
        fs::path path;
        for (const fs::path& part : target) {
            path /= part;
            // Every prefix of the resolved target is checked. Only the target itself keeps the
            // stricter rule, and only when this level is the folder itself.
            check_level(folder, path, own && path == target, false);
        }
        return;
    }
    if (!S_ISDIR(status.st_mode)) raise_file_error("not a folder", level, ENOTDIR);
    const bool sticky = (status.st_mode & S_ISVTX) != 0;
    // Group or other write access is always refused on the folder itself. Above it, that access is
    // refused unless the sticky bit is set, so a mode 1777 /tmp passes as a parent but not as the
    // backup folder.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (own || !sticky)) {
        throw DatabaseError(unsafe + shown(level) + "\" may be written by other users.");
    }
}

}  // namespace
#endif

void create_private_directories(const fs::path& folder) {
#ifdef _WIN32
    fs::create_directories(folder);
#else
    // Made absolute so that every level from the root down is created and checked. Empty parts, as
    // left by a trailing separator, are dropped.
    const fs::path absolute = fs::absolute(folder);
    std::vector<fs::path> parts;
    for (const fs::path& part : absolute) {
        if (!part.empty()) parts.push_back(part);
    }
    fs::path path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        path /= parts[i];
        // An existing level is accepted with its own mode; check_level then decides whether it may
        // be used.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            raise_file_error("cannot create directory", path, errno);
        }
        check_level(absolute, path, i + 1 == parts.size(), true);
    }
#endif
}

void expect_same_file(std::FILE* file, const fs::path& path) {
#ifdef _WIN32
    (void)file;
    (void)path;
#else
    struct stat opened {};
    struct stat named {};
    if (::fstat(fileno(file), &opened) != 0) raise_file_error("cannot inspect file", path, errno);
    if (::lstat(path.c_str(), &named) != 0) raise_file_error("cannot inspect file", path, errno);
    // Compares the device and inode of the open file with whatever the name now points at. A
    // replaced file, or a link put in its place, raises EEXIST.
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        raise_file_error("file was replaced while it was written", path, EEXIST);
    }
#endif
}

NewFileWriter::NewFileWriter(fs::path path)
    : path_(std::move(path)), file_(create_new_file(path_)) {}

// A writer destroyed before finish leaves no file: the stream is closed first, then the partial
// file is removed, ignoring errors.
NewFileWriter::~NewFileWriter() {
    if (!file_) return;
    file_.reset();
    std::error_code ignored;
    fs::remove(path_, ignored);
}

void NewFileWriter::write(std::string_view piece) {
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), file_.get()) != piece.size()) fail(errno);
}

void NewFileWriter::finish() {
    errno = 0;
    if (std::fflush(file_.get()) != 0) fail(errno);
    errno = 0;
    // release hands the FILE to fclose, so the destructor finds file_ empty and keeps the file. A
    // failed close removes the file here instead.
    if (std::fclose(file_.release()) != 0) {
        const int error = errno;
        std::error_code ignored;
        fs::remove(path_, ignored);
        raise_file_error("cannot write file", path_, error != 0 ? error : EIO);
    }
}

void write_new_file(const fs::path& path, std::string_view content) {
    NewFileWriter file(path);
    file.write(content);
    file.finish();
    // After finish the writer no longer owns the file, so a failed sync removes it here.
    try {
        sync_file_at(path);
    } catch (...) {
        std::error_code ignored;
        fs::remove(path, ignored);
        throw;
    }
}

// Leaves file_ empty so the destructor does nothing more. EIO is reported when the C library set
// no errno.
void NewFileWriter::fail(int error) {
    file_.reset();
    std::error_code ignored;
    fs::remove(path_, ignored);
    raise_file_error("cannot write file", path_, error != 0 ? error : EIO);
}

}  // namespace library_cleaner
