// Peak heap of one scan (or, given a backup folder, one cleanup), next to the bytes of what the
// scan has to keep.
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <new>

#include "library_cleaner/cleaner.h"
#include "library_cleaner/scanner.h"
#include "library_cleaner/sqlite_database.h"

namespace {

// `current` holds the usable bytes of live blocks handed out by the replaced operators below.
// `peak` holds the highest value `current` has reached.
std::atomic<std::size_t> current{0};
std::atomic<std::size_t> peak{0};

// Counts `malloc_usable_size`, which may exceed `size`, so frees subtract exactly what was added.
// A zero-byte request still gets a block of its own. The compare-exchange loop raises `peak` only
// while `now` is higher; each failure reloads `seen`.
void* counted(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    std::size_t now = current += malloc_usable_size(memory);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return memory;
}

void released(void* memory) noexcept {
    if (memory == nullptr) return;
    current -= malloc_usable_size(memory);
    std::free(memory);
}

}  // namespace

// Every global new and delete form goes through the counters. The sized deletes ignore their size,
// because the block itself reports what was counted.
void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void operator delete(void* memory) noexcept {
    released(memory);
}
void operator delete[](void* memory) noexcept {
    released(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    released(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    released(memory);
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: scan-memory PATH [BACKUP_DIR]\n";
        return 2;
    }
    using namespace library_cleaner;
    try {
        const bool cleanup = argc == 3;
        // Read-only for a scan, writable for a cleanup.
        SQLiteDatabase database(argv[1], !cleanup);
        DatabaseScope scope(database);
        ScanResult result =
            cleanup ? clean_orphaned_entries(database, argv[2]).scan : scan_libraries(database);
        // Each orphaned entry's text plus its three ids at eight bytes each.
        std::size_t payload = 0;
        // For example, a library name of 5 bytes and a filename of 10 add 5 + 10 + 24 = 39.
        for (const LibraryResult& library : result.libraries) {
            for (const OrphanedTrack& entry : library.orphaned) {
                payload += entry.library_name.size() + entry.filename.size() + 3 * 8;
            }
        }
        // SQLite is C and does not allocate through operator new, so its own high-water mark is
        // reported separately. The argument 0 leaves that mark unreset.
        std::cout << "orphans=" << result.orphan_count() << " payload_bytes=" << payload
                  << " peak_heap_bytes=" << peak.load()
                  << " engine_peak_heap_bytes=" << sqlite3_memory_highwater(0) << '\n';
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
