#include "private_files.h"

#include <cerrno>
#include <system_error>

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

// Flushes the file's data to the disk, so that it is there before any deletion.
bool sync_file(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return ::fsync(fileno(file)) == 0;
#endif
}

}  // namespace

NewFile create_new_file(const fs::path& path) {
    errno = 0;
#ifdef _WIN32
    // The Windows C runtime ignores fopen's "x"; only the exclusive open refuses a file.
    const int descriptor =
        _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    NewFile file(descriptor < 0 ? nullptr : _fdopen(descriptor, "wb"));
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

void create_private_directories(const fs::path& folder) {
#ifdef _WIN32
    fs::create_directories(folder);
#else
    const fs::path absolute = fs::absolute(folder);
    fs::path path;
    for (const fs::path& part : absolute) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) == 0) continue;
        const int error = errno;
        if (error == EEXIST && fs::is_directory(path)) continue;
        throw fs::filesystem_error("cannot create directory", path,
                                   std::error_code(error, std::generic_category()));
    }
#endif
}

void write_new_file(const fs::path& path, std::string_view content) {
    auto file = create_new_file(path);
    errno = 0;
    const bool written =
        std::fwrite(content.data(), 1, content.size(), file.get()) == content.size() &&
        std::fflush(file.get()) == 0 && sync_file(file.get());
    int error = written ? 0 : errno;
    errno = 0;
    const bool closed = std::fclose(file.release()) == 0;
    if (!closed && written) error = errno;
    if (!written || !closed) {
        if (error == 0) error = EIO;
        // A cut-off report would only mislead; the file is ours, just created.
        std::error_code ignored;
        fs::remove(path, ignored);
        raise_file_error("cannot write file", path, error);
    }
}

}  // namespace library_cleaner
