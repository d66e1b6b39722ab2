/*
 * Bounds every socket wait of the client library by one deadline per thread. wait_for_socket loops
 * on poll, or select on Windows, recomputing the time left on each pass. client_io_wait is the
 * hook the client calls for each wait; it takes the earlier of the client's own time-out and the
 * deadline of the innermost DeadlineScope on the calling thread. Each DeadlineScope saves the
 * thread's previous deadline and restores it when destroyed, so scopes nest.
 */
#include "mysql_deadline.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace library_cleaner::mysql_detail {

namespace {

// Kept per thread so that connections on other threads keep their own deadlines; empty while no
// scope is alive.
thread_local std::optional<Clock::time_point> current_deadline;

}  // namespace

SocketWait wait_for_socket(my_socket socket, bool read, Clock::time_point until) {
    // The maximum time point means no limit: poll gets -1 and select gets a null time-out.
    const bool endless = until == Clock::time_point::max();
    for (;;) {
        int milliseconds = -1;
        if (!endless) {
            // Rounded up so that 0.4 ms left waits 1 ms instead of returning at once; clamped to
            // INT_MAX because poll takes an int.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return SocketWait::timed_out;
            milliseconds = static_cast<int>(std::min<long long>(left, INT_MAX));
        }
#ifdef _WIN32
        fd_set ready;
        fd_set failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(socket, &ready);
        FD_SET(socket, &failed);
        // For example, 2500 ms becomes 2 s and 500000 µs.
        timeval time{milliseconds / 1000, milliseconds % 1000 * 1000};
        const int result = ::select(0, read ? &ready : nullptr, read ? nullptr : &ready, &failed,
                                    endless ? nullptr : &time);
        if (result == SOCKET_ERROR) return SocketWait::failed;
        if (result > 0) return FD_ISSET(socket, &failed) ? SocketWait::failed : SocketWait::ready;
#else
        pollfd entry{socket, static_cast<short>(read ? POLLIN : POLLOUT), 0};
        // A time-out, or an EINTR, goes round the loop again, which returns timed_out once no time
        // is left.
        const int result = ::poll(&entry, 1, milliseconds);
        if (result < 0 && errno != EINTR) return SocketWait::failed;
        // An error or a hang-up is reported by the read or write that follows.
        if (result > 0) return SocketWait::ready;
#endif
    }
}

// The new deadline replaces the outer one while this scope lives, even when it is later.
DeadlineScope::DeadlineScope(Clock::time_point deadline) : previous_(current_deadline) {
    current_deadline = deadline;
}

DeadlineScope::~DeadlineScope() {
    current_deadline = previous_;
}

int client_io_wait(my_socket socket, my_bool read, int timeout) {
    // With a client time-out of 3000 ms and a scope deadline 1 s away, the wait ends after 1 s.
    Clock::time_point until =
        timeout > 0 ? Clock::now() + std::chrono::milliseconds(timeout) : Clock::time_point::max();
    if (current_deadline) until = std::min(until, *current_deadline);
    switch (wait_for_socket(socket, read != 0, until)) {
        case SocketWait::ready:
            return 1;
        case SocketWait::timed_out:
            // Set so that the client reports a time-out, not some other error.
            errno = ETIMEDOUT;
#ifdef _WIN32
            ::WSASetLastError(WSAETIMEDOUT);
            return -1;
#else
            return 0;
#endif
        case SocketWait::failed:
            break;
    }
#ifdef _WIN32
    // As the client's own wait: the socket's pending error, for its message.
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0) {
        ::WSASetLastError(error);
    }
#endif
    return -1;
}

}  // namespace library_cleaner::mysql_detail
