#pragma once

#include <mysql.h>

#include <chrono>
#include <optional>

namespace library_cleaner::mysql_detail {

using Clock = std::chrono::steady_clock;

enum class SocketWait { ready, timed_out, failed };

// Waits until `socket` can be read (or, with `read` false, written), at most until `until`.
SocketWait wait_for_socket(my_socket socket, bool read, Clock::time_point until);

// Connector/C times each of its waits on its own, so a server that sends a byte now and then
// could stretch a handshake without end. While a scope is alive, every wait of the client on this
// thread (through client_io_wait) also ends at the scope's deadline.
class DeadlineScope {
  public:
    explicit DeadlineScope(Clock::time_point deadline);
    ~DeadlineScope();
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

  private:
    std::optional<Clock::time_point> previous_;
};

// The client's wait for MARIADB_OPT_IO_WAIT: `timeout` in milliseconds, none when not positive.
// Returns as the client's own wait does on each platform: above 0 when ready; on a time-out 0 on
// POSIX and -1 on Windows, whose connect takes only a negative value as failure; -1 on failure.
int client_io_wait(my_socket socket, my_bool read, int timeout);

}  // namespace library_cleaner::mysql_detail
