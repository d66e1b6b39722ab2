/*
 * Relays MySQL connections between a client and a server on loopback ports, using one thread that
 * accepts and one relay thread per connection, and alters only the server-to-client direction.
 * Each relay buffers the server's bytes until the first whole packet, the greeting, has arrived.
 * It may clear the TLS flag in that greeting, then hands on a limited and possibly trickled count
 * of bytes. stop_ and silent_ are atomics shared by all threads. The destructor sets stop_, then
 * joins the accepting thread before the relays.
 */
#include "support/mysql_proxy.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kClientSsl = 0x08;  // 0x0800, in the second byte of the flags

// The length of the first packet in `bytes` with its header, or 0 while it is not whole.
std::size_t whole_packet(const std::string& bytes) {
    if (bytes.size() < 4) return 0;
    const std::size_t length = static_cast<unsigned char>(bytes[0]) |
                               static_cast<unsigned char>(bytes[1]) << 8 |
                               static_cast<unsigned char>(bytes[2]) << 16;
    // The header's first three bytes hold the payload length, low byte first. For example, a
    // header of 05 00 00 with at least nine bytes buffered gives 9.
    return bytes.size() >= 4 + length ? 4 + length : 0;
}

// In a greeting: the protocol version, the server version up to its NUL, the connection id,
// the first part of the scramble and a filler byte come before the low half of the flags.
void clear_tls_flag(std::string& greeting, std::size_t length) {
    std::size_t at = 5;
    while (at < length && greeting[at] != '\0') ++at;
    // Skips the NUL, the 4-byte connection id, 8 scramble bytes and the filler. With server
    // version "8.0" the NUL is at 8, so at becomes 22 and the second flag byte is at 23.
    at += 1 + 4 + 8 + 1;
    if (at + 1 < length) greeting[at + 1] = static_cast<char>(greeting[at + 1] & ~kClientSsl);
}

}  // namespace

MySQLTestProxy::MySQLTestProxy(int server_port, Mischief first, Mischief later)
    : server_port_(server_port),
      first_(first),
      later_(later),
      listener_(LoopbackSocket::listen()),
      port_(listener_.port()) {
    // The thread starts last, after listener_ and port_ are set, because serve uses them at once.
    thread_ = std::thread([this] { serve(); });
}

MySQLTestProxy::~MySQLTestProxy() {
    stop_ = true;
    thread_.join();
    // serve has returned by this point, so no relay is added while the vector is walked.
    for (std::thread& relay : relays_) relay.join();
}

void MySQLTestProxy::serve() {
    bool first = true;
    while (!stop_) {
        // Waits only briefly for a client, so the loop notices stop_ soon.
        LoopbackSocket client = listener_.accept(20);
        if (!client.valid()) continue;
        LoopbackSocket server = LoopbackSocket::connect(server_port_);
        if (!server.valid()) continue;
        // Only the first connection that reaches the server gets first_. A client dropped because
        // the server could not be reached does not use it up.
        const Mischief mischief = first ? first_ : later_;
        first = false;
        std::lock_guard lock(mutex_);
        relays_.emplace_back(
            [this, client = std::move(client), server = std::move(server), mischief]() mutable {
                relay(std::move(client), std::move(server), mischief);
            });
    }
}

void MySQLTestProxy::relay(LoopbackSocket client, LoopbackSocket server, Mischief mischief) {
    std::string pending;
    bool greeting_seen = false;
    std::size_t handed_on = 0;
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    if (mischief.endless_greeting) {
        // The payload is as long as the header states, so this single packet counts as whole from
        // the start and greeting_seen is set at once.
        pending = std::string("\xFF\xFF\x00\x00", 4) + std::string(0xFFFF, '\x0A');
        greeting_seen = true;
    }
    Clock::time_point next = Clock::now();
    while (!stop_) {
        const unsigned ready = server.valid() ? LoopbackSocket::readable(client, server, 10)
                                              : (client.readable(10) ? 1u : 0u);
        if ((ready & 1) != 0) {
            const std::string bytes = client.receive();
            if (bytes.empty()) return;
            // A failed send drops the server side, but the relay goes on and keeps the client's
            // connection open.
            if (server.valid() && !server.send(bytes)) server = LoopbackSocket();
        }
        if ((ready & 2) != 0) {
            const std::string bytes = server.receive();
            if (bytes.empty()) server = LoopbackSocket();
            // With endless_greeting, the server's replies are read and thrown away.
            if (!mischief.endless_greeting) pending += bytes;
        }
        if (!greeting_seen) {
            const std::size_t length = whole_packet(pending);
            if (length == 0) continue;
            if (mischief.strip_tls) clear_tls_flag(pending, length);
            greeting_seen = true;
            // When greet is off, nothing is handed on at all. Otherwise the limit is the
            // greeting's length plus after_greeting, held at the maximum on overflow. A 78-byte
            // greeting with after_greeting 10 gives 88, while the default maximum overflows and
            // stays unlimited.
            limit = !mischief.greet ? 0
                    : length + mischief.after_greeting < length
                        ? std::numeric_limits<std::size_t>::max()
                        : length + mischief.after_greeting;
        }
        // Bytes held back are discarded rather than delayed, so they never reach the client later.
        if (silent_ || handed_on >= limit) {
            pending.clear();
            continue;
        }
        std::size_t count = std::min(pending.size(), limit - handed_on);
        if (mischief.trickle.count() > 0 && count > 0) {
            if (Clock::now() < next) continue;
            count = 1;
            // With trickle set, one byte goes per interval, and the loop keeps reading both sides
            // in between.
            next = Clock::now() + mischief.trickle;
        }
        if (count == 0) continue;
        // A failed send to the client ends the relay.
        if (!client.send(std::string_view(pending).substr(0, count))) return;
        pending.erase(0, count);
        handed_on += count;
    }
}

}  // namespace test_support
