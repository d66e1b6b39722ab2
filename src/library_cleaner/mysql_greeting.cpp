#include "mysql_greeting.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace library_cleaner {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket socket) noexcept {
    ::closesocket(socket);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void close_socket(Socket socket) noexcept {
    ::close(socket);
}
#endif

// A greeting is far smaller; anything longer is not a server of this kind.
constexpr std::size_t kMaxGreeting = 64 * 1024;
constexpr int kTimeoutSeconds = 10;
constexpr unsigned char kProtocolVersion = 10;
constexpr unsigned char kErrorPacket = 0xFF;
constexpr std::uint16_t kClientSsl = 0x0800;

class SocketOwner {
  public:
    explicit SocketOwner(Socket socket) : socket_(socket) {}
    ~SocketOwner() {
        if (socket_ != kNoSocket) close_socket(socket_);
    }
    SocketOwner(const SocketOwner&) = delete;
    SocketOwner& operator=(const SocketOwner&) = delete;
    Socket get() const noexcept { return socket_; }

  private:
    Socket socket_;
};

struct AddressListRelease {
    void operator()(addrinfo* list) const noexcept { ::freeaddrinfo(list); }
};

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

void set_timeouts(Socket socket) {
#ifdef _WIN32
    const DWORD milliseconds = kTimeoutSeconds * 1000;
    const char* value = reinterpret_cast<const char*>(&milliseconds);
    const int size = sizeof milliseconds;
#else
    const timeval time{kTimeoutSeconds, 0};
    const void* value = &time;
    const socklen_t size = sizeof time;
#endif
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, value, size);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, value, size);
}

bool receive_all(Socket socket, unsigned char* buffer, std::size_t size) {
    while (size > 0) {
        const auto received =
            ::recv(socket, reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
        if (received <= 0) return false;
        buffer += received;
        size -= static_cast<std::size_t>(received);
    }
    return true;
}

Socket connect_to(const std::string& host, unsigned int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return kNoSocket;
    }
    std::unique_ptr<addrinfo, AddressListRelease> addresses(found);
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const Socket socket =
            ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (socket == kNoSocket) continue;
        set_timeouts(socket);
        if (::connect(socket, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) {
            return socket;
        }
        close_socket(socket);
    }
    return kNoSocket;
}

}  // namespace

std::optional<bool> server_offers_tls(const std::string& host, unsigned int port) {
    if (!sockets_ready()) return std::nullopt;
    const SocketOwner socket(connect_to(host, port));
    if (socket.get() == kNoSocket) return std::nullopt;

    // A packet: three bytes of length, little-endian, and a sequence number.
    unsigned char header[4];
    if (!receive_all(socket.get(), header, sizeof header)) return std::nullopt;
    const std::size_t length = header[0] | header[1] << 8 | header[2] << 16;
    if (length == 0 || length > kMaxGreeting) return std::nullopt;
    std::vector<unsigned char> greeting(length);
    if (!receive_all(socket.get(), greeting.data(), length)) return std::nullopt;
    if (greeting[0] == kErrorPacket || greeting[0] != kProtocolVersion) return std::nullopt;

    // Version, then the connection id (4 bytes), the first part of the scramble (8), a filler
    // byte, and the low half of the capability flags.
    std::size_t at = 1;
    while (at < length && greeting[at] != 0) ++at;
    at += 1 + 4 + 8 + 1;
    if (at + 2 > length) return std::nullopt;
    const auto capabilities = static_cast<std::uint16_t>(greeting[at] | greeting[at + 1] << 8);
    return (capabilities & kClientSsl) != 0;
}

}  // namespace library_cleaner
