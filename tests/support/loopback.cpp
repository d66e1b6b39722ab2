#include "support/loopback.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace test_support {

namespace {

#ifdef _WIN32
constexpr int kSendFlags = 0;
void close_native(SOCKET socket) noexcept {
    ::closesocket(socket);
}
void start_sockets() {
    // Winsock starts once per process in a static initialiser; a failure is kept and raised on
    // each later call.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("Winsock did not start");
}
#else
// MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, a signal
// that Windows lacks.
constexpr int kSendFlags = MSG_NOSIGNAL;
void close_native(int socket) noexcept {
    ::close(socket);
}
void start_sockets() {}
#endif

// Port 0 lets the system choose a free port, which port() then reads back.
sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    return address;
}

}  // namespace

LoopbackSocket::Native LoopbackSocket::invalid() noexcept {
#ifdef _WIN32
    return INVALID_SOCKET;
#else
    return -1;
#endif
}

LoopbackSocket::~LoopbackSocket() {
    if (valid()) close_native(native_);
}

// The source is left invalid, so only one of the two destructors closes the handle.
LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : native_(std::exchange(other.native_, invalid())) {}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
    if (this != &other) {
        if (valid()) close_native(native_);
        native_ = std::exchange(other.native_, invalid());
    }
    return *this;
}

bool LoopbackSocket::valid() const noexcept {
    return native_ != invalid();
}

LoopbackSocket LoopbackSocket::listen() {
    start_sockets();
    LoopbackSocket socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = loopback_address(0);
    if (!socket.valid() ||
        ::bind(socket.native_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.native_, 8) != 0) {
        throw std::runtime_error("the test server cannot listen");
    }
    return socket;
}

int LoopbackSocket::port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(native_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("the test server has no port");
    }
    return ntohs(address.sin_port);
}

LoopbackSocket LoopbackSocket::connect(int port) {
    start_sockets();
    LoopbackSocket socket(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = loopback_address(port);
    if (!socket.valid() || ::connect(socket.native_, reinterpret_cast<const sockaddr*>(&address),
                                     sizeof address) != 0) {
        // A default-constructed socket is the invalid one, and the socket made above closes its
        // handle as it goes out of scope.
        return {};
    }
    return socket;
}

LoopbackSocket LoopbackSocket::accept(int milliseconds) const {
    // accept is called only once select says a connection is waiting, so it does not block past
    // `milliseconds`.
    if (!readable(milliseconds)) return {};
    return LoopbackSocket(::accept(native_, nullptr, nullptr));
}

bool LoopbackSocket::readable(int milliseconds) const {
    // Passing the socket twice checks a single handle with the two-socket overload.
    return readable(*this, *this, milliseconds) != 0;
}

unsigned LoopbackSocket::readable(const LoopbackSocket& first, const LoopbackSocket& second,
                                  int milliseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(first.native_, &set);
    FD_SET(second.native_, &set);
    // The milliseconds are split into seconds and microseconds: 1500 gives {1, 500000}.
    timeval time{milliseconds / 1000, milliseconds % 1000 * 1000};
    // select takes one past the highest handle; Winsock ignores this count.
    const auto highest = static_cast<int>(std::max(first.native_, second.native_));
    if (::select(highest + 1, &set, nullptr, nullptr, &time) <= 0) return 0;
    return (FD_ISSET(first.native_, &set) ? 1u : 0u) | (FD_ISSET(second.native_, &set) ? 2u : 0u);
}

std::string LoopbackSocket::receive(std::size_t size) const {
    std::string bytes(size, '\0');
    const auto received = ::recv(native_, bytes.data(), static_cast<int>(size), 0);
    // recv returns 0 when the peer closes and a negative value on failure, and both give an empty
    // string.
    bytes.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
    return bytes;
}

bool LoopbackSocket::send(std::string_view bytes) const {
    while (!bytes.empty()) {
        // send may take only part of the bytes, so the loop sends the rest until all are gone or
        // it fails.
        const auto sent = ::send(native_, bytes.data(), static_cast<int>(bytes.size()), kSendFlags);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The listening socket is closed on return, so the port was free a moment ago, but another program
// may take it before it is used.
int unused_loopback_port() {
    return LoopbackSocket::listen().port();
}

}  // namespace test_support
