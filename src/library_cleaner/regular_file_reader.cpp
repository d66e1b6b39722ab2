/*
 * Reads a file by name only when that name is itself a regular file. The name is checked before
 * the open and the opened descriptor is checked again, so a name swapped in between is caught. On
 * POSIX the open also refuses to follow a link or wait on a pipe; on Windows the two checks are
 * the whole guard. The size is taken at open time. read continues from the current position and
 * read_at starts at an offset. read_regular_file reads until a read returns zero.
 */
#include "regular_file_reader.h"

#include <algorithm>
#include <cerrno>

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

#ifdef _WIN32
RegularFileReader::RegularFileReader(const fs::path& path) {
    std::error_code error;
    // A name that cannot be examined has no regular status here, so on Windows a missing file ends
    // as not_a_file rather than cannot_read.
    if (!fs::is_regular_file(fs::symlink_status(path, error))) {
        throw UnreadableFile(UnreadReason::not_a_file);
    }
    descriptor_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
    if (descriptor_ < 0) throw UnreadableFile(UnreadReason::cannot_read);
    struct _stat64 status {};
    // Checked again on the descriptor, because the name may have been replaced between the check
    // above and the open.
    if (_fstat64(descriptor_, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        _close(descriptor_);
        throw UnreadableFile(UnreadReason::not_a_file);
    }
    size_ = static_cast<std::uintmax_t>(status.st_size);
}

RegularFileReader::~RegularFileReader() {
    _close(descriptor_);
}

std::size_t RegularFileReader::read(char* into, std::size_t most) {
    // _read takes an unsigned count and returns an int, so each call asks for at most 1 GiB; a
    // request for 3 GiB returns a short read and the caller loops.
    const unsigned part = static_cast<unsigned>(std::min<std::size_t>(most, 1u << 30));
    const int read = _read(descriptor_, into, part);
    if (read < 0) throw UnreadableFile(UnreadReason::cannot_read);
    return static_cast<std::size_t>(read);
}

std::size_t RegularFileReader::read_at(std::uint64_t offset, char* into, std::size_t most) {
    // Unlike pread below, this seek moves the position that a later read() continues from.
    if (_lseeki64(descriptor_, static_cast<__int64>(offset), SEEK_SET) < 0) {
        throw UnreadableFile(UnreadReason::cannot_read);
    }
    return read(into, most);
}
#else
RegularFileReader::RegularFileReader(const fs::path& path) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) throw UnreadableFile(UnreadReason::cannot_read);
    if (!S_ISREG(named.st_mode)) throw UnreadableFile(UnreadReason::not_a_file);
    // Should a pipe or a link have taken the name since, the open neither waits nor follows it.
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (descriptor_ < 0) {
        // O_NOFOLLOW fails with ELOOP when the last part of the name is a link, so a link counts
        // as not_a_file.
        throw UnreadableFile(errno == ELOOP ? UnreadReason::not_a_file : UnreadReason::cannot_read);
    }
    struct stat opened {};
    // O_NONBLOCK let the open return at once even for a pipe; this check refuses it along with any
    // other non-regular file.
    if (::fstat(descriptor_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(descriptor_);
        throw UnreadableFile(UnreadReason::not_a_file);
    }
    size_ = static_cast<std::uintmax_t>(opened.st_size);
}

RegularFileReader::~RegularFileReader() {
    ::close(descriptor_);
}

std::size_t RegularFileReader::read(char* into, std::size_t most) {
    // A read cut short by a signal is retried; a short count is returned as it is.
    for (;;) {
        const ssize_t read = ::read(descriptor_, into, most);
        if (read >= 0) return static_cast<std::size_t>(read);
        if (errno != EINTR) throw UnreadableFile(UnreadReason::cannot_read);
    }
}

std::size_t RegularFileReader::read_at(std::uint64_t offset, char* into, std::size_t most) {
    for (;;) {
        const ssize_t read = ::pread(descriptor_, into, most, static_cast<off_t>(offset));
        if (read >= 0) return static_cast<std::size_t>(read);
        if (errno != EINTR) throw UnreadableFile(UnreadReason::cannot_read);
    }
}
#endif

std::string read_regular_file(const fs::path& path) {
    RegularFileReader file(path);
    std::string text;
    // The size is only a first guess: the file may grow or shrink while it is read.
    std::size_t filled = 0;
    // One byte more than the size, so an unchanged 10-byte file fills 10 of 11 and the next read
    // asks for 1, gets 0 and stops without any resize.
    text.resize(static_cast<std::size_t>(file.size()) + 1);
    for (;;) {
        // Grows only when the file turned out larger than it was when opened.
        if (filled == text.size()) text.resize(text.size() * 2);
        const std::size_t read = file.read(text.data() + filled, text.size() - filled);
        if (read == 0) break;
        filled += read;
    }
    text.resize(filled);
    return text;
}

}  // namespace library_cleaner
