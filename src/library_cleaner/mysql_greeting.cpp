/*
 * Opens a separate TCP connection to the server and reads only its first handshake packet, all
 * within one deadline. It reports whether the server offers TLS, whether the deadline passed
 * first, or whether the reply is unreadable. connect_to tries each resolved address with a
 * non-blocking connect. receive_all reads an exact number of bytes. read_server_greeting checks
 * the packet's length and protocol version, then reads the low half of the capability flags.
 * SocketOwner closes the socket on every return path.
 */
#include "mysql_greeting.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace library_cleaner {

namespace {

using mysql_detail::Clock;
using mysql_detail::SocketWait;
using mysql_detail::wait_for_socket;

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket socket) noexcept {
    ::closesocket(socket);
}
bool set_nonblocking(Socket socket) {
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}
// A non-blocking connect that is still under way fails with WSAEWOULDBLOCK.
bool connect_pending() {
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}
bool receive_pending() {
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void close_socket(Socket socket) noexcept {
    ::close(socket);
}
bool set_nonblocking(Socket socket) {
    const int flags = ::fcntl(socket, F_GETFL);
    return flags != -1 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}
// A non-blocking connect under way fails with EINPROGRESS. An interrupted one goes on by itself,
// so both are waited for.
bool connect_pending() {
    return errno == EINPROGRESS || errno == EINTR;
}
// Nothing has arrived yet, so the caller waits for the socket rather than failing.
bool receive_pending() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
#endif

// A greeting is far smaller; anything longer is not a server of this kind.
constexpr std::size_t kMaxGreeting = 64 * 1024;
constexpr unsigned char kProtocolVersion = 10;
constexpr unsigned char kErrorPacket = 0xFF;
constexpr std::uint16_t kClientSsl = 0x0800;

// Closes its socket when destroyed unless release handed it on. Copies are deleted, so a socket is
// closed once.
class SocketOwner {
  public:
    explicit SocketOwner(Socket socket) : socket_(socket) {}
    ~SocketOwner() {
        if (socket_ != kNoSocket) close_socket(socket_);
    }
    SocketOwner(const SocketOwner&) = delete;
    SocketOwner& operator=(const SocketOwner&) = delete;
    Socket get() const noexcept { return socket_; }
    Socket release() noexcept { return std::exchange(socket_, kNoSocket); }

  private:
    Socket socket_;
};

struct AddressListRelease {
    void operator()(addrinfo* list) const noexcept { ::freeaddrinfo(list); }
};

// False only when Winsock fails to start; the first call decides and later calls reuse the result.
bool sockets_ready() {
#ifdef _WIN32
    // Started once and kept for the life of the process, as the client library does.
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
#else
    return true;
#endif
}

// Fills `buffer` whole, each wait bounded by `deadline`, not by a time for each piece.
SocketWait receive_all(Socket socket, unsigned char* buffer, std::size_t size,
                       Clock::time_point deadline) {
    while (size > 0) {
        const auto received =
            ::recv(socket, reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
        if (received > 0) {
            buffer += received;
            size -= static_cast<std::size_t>(received);
            continue;
        }
        // A return of 0 means the peer closed before `size` bytes came, which counts as failed,
        // not late.
        if (received == 0 || !receive_pending()) return SocketWait::failed;
        const SocketWait wait = wait_for_socket(socket, true, deadline);
        if (wait != SocketWait::ready) return wait;
    }
    return SocketWait::ready;
}

// A connected socket, or kNoSocket with `late` set when the deadline passed first.
Socket connect_to(const std::string& host, unsigned int port, Clock::time_point deadline,
                  bool& late) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // The port goes in as a service string. A name that does not resolve gives unreadable, not
    // late.
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return kNoSocket;
    }
    std::unique_ptr<addrinfo, AddressListRelease> addresses(found);
    // Addresses are tried in the resolver's order. A refused or failed address moves on to the
    // next, but a time-out ends the whole attempt because all addresses share one deadline.
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        SocketOwner socket(
            ::socket(address->ai_family, address->ai_socktype, address->ai_protocol));
        if (socket.get() == kNoSocket || !set_nonblocking(socket.get())) continue;
        if (::connect(socket.get(), address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) {
            return socket.release();
        }
        if (!connect_pending()) continue;
        const SocketWait wait = wait_for_socket(socket.get(), false, deadline);
        if (wait == SocketWait::timed_out) {
            late = true;
            return kNoSocket;
        }
        // Writability only says the connect finished; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (wait == SocketWait::ready &&
            ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                         &size) == 0 &&
            error == 0) {
            return socket.release();
        }
    }
    return kNoSocket;
}

}  // namespace

ServerGreeting read_server_greeting(const std::string& host, unsigned int port,
                                    Clock::time_point deadline) {
    if (!sockets_ready()) return ServerGreeting::unreadable;
    bool late = false;
    // Const, and never released, so the socket closes on every return below.
    const SocketOwner socket(connect_to(host, port, deadline, late));
    if (late) return ServerGreeting::late;
    if (socket.get() == kNoSocket) return ServerGreeting::unreadable;
    const auto outcome = [](SocketWait wait) {
        return wait == SocketWait::timed_out ? ServerGreeting::late : ServerGreeting::unreadable;
    };

    // A packet: three bytes of length, little-endian, and a sequence number.
    unsigned char header[4];
    SocketWait wait = receive_all(socket.get(), header, sizeof header, deadline);
    if (wait != SocketWait::ready) return outcome(wait);
    // For example, the bytes 0x4A 0x00 0x00 give a length of 74. The sequence number in header[3]
    // is not checked.
    const std::size_t length = header[0] | header[1] << 8 | header[2] << 16;
    // A zero length would leave no greeting[0] to read.
    if (length == 0 || length > kMaxGreeting) return ServerGreeting::unreadable;
    std::vector<unsigned char> greeting(length);
    wait = receive_all(socket.get(), greeting.data(), length, deadline);
    if (wait != SocketWait::ready) return outcome(wait);
    // An error packet, or any protocol version other than 10, is unreadable.
    if (greeting[0] == kErrorPacket || greeting[0] != kProtocolVersion) {
        return ServerGreeting::unreadable;
    }

    // Version, then the connection id (4 bytes), the first part of the scramble (8), a filler
    // byte, and the low half of the capability flags.
    std::size_t at = 1;
    while (at < length && greeting[at] != 0) ++at;
    // Skips the version's terminating zero and the 13 bytes after it. For a 6-byte version at
    // bytes 1 to 6, the zero is at 7, and the flags are at 21 and 22.
    at += 1 + 4 + 8 + 1;
    // Also catches a version with no terminating zero, since `at` then starts at `length`.
    if (at + 2 > length) return ServerGreeting::unreadable;
    const auto capabilities = static_cast<std::uint16_t>(greeting[at] | greeting[at + 1] << 8);
    // Only the CLIENT_SSL bit of the low half decides the answer.
    return (capabilities & kClientSsl) != 0 ? ServerGreeting::offers_tls : ServerGreeting::plain;
}

}  // namespace library_cleaner
