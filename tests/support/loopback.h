#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

// A TCP socket on 127.0.0.1, for the tests' own servers and proxies; the same on POSIX and
// Windows.
class LoopbackSocket {
  public:
#ifdef _WIN32
    using Native = std::uintptr_t;
#else
    using Native = int;
#endif
    LoopbackSocket() = default;
    explicit LoopbackSocket(Native native) : native_(native) {}
    ~LoopbackSocket();
    LoopbackSocket(LoopbackSocket&& other) noexcept;
    LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;

    bool valid() const noexcept;
    Native native() const noexcept {
        return native_;
    }

    // A listening socket on a free port, and its port.
    static LoopbackSocket listen();
    int port() const;
    // A connection to `port`, or an invalid socket.
    static LoopbackSocket connect(int port);
    // The next connection, or an invalid socket when none came within `milliseconds`.
    LoopbackSocket accept(int milliseconds) const;

    bool readable(int milliseconds) const;
    // Which of the two can be read within `milliseconds`: bit 1 the first, bit 2 the second.
    static unsigned readable(const LoopbackSocket& first, const LoopbackSocket& second,
                             int milliseconds);
    // Up to `size` bytes; empty when the peer closed or failed.
    std::string receive(std::size_t size = 4096) const;
    bool send(std::string_view bytes) const;

  private:
    Native native_ = invalid();
    static Native invalid() noexcept;
};

// A loopback port on which nothing listens (it was free a moment ago).
int unused_loopback_port();

}  // namespace test_support
