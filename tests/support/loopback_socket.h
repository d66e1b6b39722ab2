#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// A TCP socket on 127.0.0.1, closed by its destructor; POSIX sockets or Winsock.
class LoopbackSocket {
  public:
    LoopbackSocket() = default;
    ~LoopbackSocket();
    LoopbackSocket(LoopbackSocket&& other) noexcept;
    LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // Listens on a free port; throws when it cannot.
    static LoopbackSocket listen();

    bool valid() const;
    int port() const;
    // The next client of a listening socket; an invalid socket when there is none.
    LoopbackSocket accept() const;
    bool wait_readable(int milliseconds) const;
    // Bytes read, 0 at the end of the stream, negative on failure.
    long receive(char* buffer, std::size_t size) const;
    // Sends what the peer still takes; a peer that went away is no failure.
    void send(const std::string& bytes) const;

  private:
    explicit LoopbackSocket(std::uintptr_t handle) : handle_(handle) {}
    std::uintptr_t handle_ = kInvalid;
    static constexpr std::uintptr_t kInvalid = ~std::uintptr_t{0};
};

// A loopback port on which nothing listens (it was free a moment ago).
int unused_loopback_port();

}  // namespace test_support
