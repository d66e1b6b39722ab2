#include "support/loopback_socket.h"

#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace test_support {

namespace {

#ifdef _WIN32
using Native = SOCKET;
using Length = int;
// Winsock raises no SIGPIPE, so no flag is needed here. On POSIX, MSG_NOSIGNAL keeps a send to a
// closed peer from killing the test process.
constexpr int kNoSignal = 0;
void close_native(Native socket) {
    ::closesocket(socket);
}
int poll_native(pollfd* entry, int milliseconds) {
    return ::WSAPoll(entry, 1, milliseconds);
}
// Winsock is started once, for the life of the test process.
void start_sockets() {
    // A function-local static is initialized once, even across threads. A failed start is
    // remembered, and every later call throws again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("Winsock did not start");
}
#else
using Native = int;
using Length = socklen_t;
constexpr int kNoSignal = MSG_NOSIGNAL;
void close_native(Native socket) {
    ::close(socket);
}
int poll_native(pollfd* entry, int milliseconds) {
    return ::poll(entry, 1, milliseconds);
}
void start_sockets() {}
#endif

Native native(std::uintptr_t handle) {
    return static_cast<Native>(handle);
}

sockaddr_in loopback_address() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the value-initialization, so bind lets the system pick a free port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

LoopbackSocket::~LoopbackSocket() {
    if (valid()) close_native(native(handle_));
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalid)) {}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
    if (this != &other) {
        if (valid()) close_native(native(handle_));
        handle_ = std::exchange(other.handle_, kInvalid);
    }
    return *this;
}

LoopbackSocket LoopbackSocket::listen() {
    start_sockets();
    const Native socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // The handle is owned before it is checked, so the socket is closed when bind or listen
    // throws.
    LoopbackSocket owner(static_cast<std::uintptr_t>(socket));
    sockaddr_in address = loopback_address();
    if (!owner.valid() ||
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, 4) != 0) {
        throw std::runtime_error("the test socket cannot listen");
    }
    return owner;
}

bool LoopbackSocket::valid() const {
#ifdef _WIN32
    return handle_ != kInvalid && native(handle_) != INVALID_SOCKET;
#else
    // A failed ::socket or ::accept returns -1, and the cast to std::uintptr_t turns that into
    // kInvalid itself.
    return handle_ != kInvalid && native(handle_) >= 0;
#endif
}

int LoopbackSocket::port() const {
    sockaddr_in address{};
    Length size = sizeof address;
    if (::getsockname(native(handle_), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("the test socket has no port");
    }
    // getsockname reports the port that bind chose, and ntohs converts it from network order.
    return ntohs(address.sin_port);
}

LoopbackSocket LoopbackSocket::accept() const {
    return LoopbackSocket(static_cast<std::uintptr_t>(::accept(native(handle_), nullptr, nullptr)));
}

bool LoopbackSocket::wait_readable(int milliseconds) const {
    pollfd entry{native(handle_), POLLIN, 0};
    return poll_native(&entry, milliseconds) > 0;
}

long LoopbackSocket::receive(char* buffer, std::size_t size) const {
    // The int cast matches the Winsock signature of recv.
    return static_cast<long>(::recv(native(handle_), buffer, static_cast<int>(size), 0));
}

void LoopbackSocket::send(const std::string& bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto written = ::send(native(handle_), bytes.data() + sent,
                                    static_cast<int>(bytes.size() - sent), kNoSignal);
        // A failed or zero-length write ends the loop quietly and leaves the rest unsent.
        // Otherwise a partial write advances sent: for 10 bytes of which 6 go first, the next call
        // gets the last 4.
        if (written <= 0) return;
        sent += static_cast<std::size_t>(written);
    }
}

int unused_loopback_port() {
    // The temporary listener is destroyed at the end of this statement, so its port is closed
    // again by the time it is returned, and another process may take it meanwhile.
    return LoopbackSocket::listen().port();
}

}  // namespace test_support
