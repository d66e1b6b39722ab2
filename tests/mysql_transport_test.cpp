#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library_cleaner/database.h"
#include "library_cleaner/mysql_database.h"
#include "support/failure_message.h"
#include "support/mysql_fixture.h"

namespace {

using library_cleaner::DatabaseScope;
using library_cleaner::Integer;
using library_cleaner::MySQLDatabase;
using library_cleaner::Row;

TEST(MySQLTransport, EncryptedWhereTheServerOffersTlsAndPlainWhereNot) {
    struct Case {
        const char* name;
        test_support::MySQLServer server;
        bool encrypted;
    };
    // The TLS server's certificate comes from an authority made for the test run, which no
    // system trusts: it is accepted as the command-line client accepts it.
    const std::vector<Case> cases{{"TLS", test_support::mysql_server(), true},
                                  {"plain", test_support::plain_mysql_server(), false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MySQLDatabase database(test.server.host, test.server.port, "", test.server.user,
                               test.server.password);
        DatabaseScope scope(database);
        const std::vector<Row> rows = database.fetchall("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
        ASSERT_EQ(rows.size(), 1u);
        const auto* cipher = std::get_if<std::string>(&rows[0].at(1));
        ASSERT_NE(cipher, nullptr);
        EXPECT_EQ(!cipher->empty(), test.encrypted) << *cipher;
    }
}

// Speaks just enough of the protocol to look like a MySQL 8 server without TLS whose account
// needs full caching_sha2_password authentication, and keeps every byte the clients send.
class FakeCachingSha2Server {
  public:
    FakeCachingSha2Server() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("the fake server cannot listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeCachingSha2Server() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    FakeCachingSha2Server(const FakeCachingSha2Server&) = delete;
    FakeCachingSha2Server& operator=(const FakeCachingSha2Server&) = delete;

    int port() const { return port_; }
    std::string received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Packets that came after the request for full authentication.
    int answers_to_full_authentication() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

  private:
    static bool wait_readable(int socket, int milliseconds) {
        pollfd entry{socket, POLLIN, 0};
        return ::poll(&entry, 1, milliseconds) > 0;
    }

    static void send_packet(int socket, unsigned char sequence, const std::string& payload) {
        std::string packet{
            static_cast<char>(payload.size() & 0xFF), static_cast<char>(payload.size() >> 8 & 0xFF),
            static_cast<char>(payload.size() >> 16 & 0xFF), static_cast<char>(sequence)};
        packet += payload;
        if (::send(socket, packet.data(), packet.size(), MSG_NOSIGNAL) < 0) return;
    }

    static std::string greeting() {
        // Long passwords (no MariaDB), connect with db, protocol 4.1, transactions, secure
        // connection, plugin auth and its length-encoded data; no CLIENT_SSL.
        const unsigned int capabilities =
            0x0001 | 0x0008 | 0x0200 | 0x2000 | 0x8000 | 0x80000 | 0x200000;
        std::string payload(1, '\x0A');
        payload += std::string("8.0.36-fake") + '\0';
        payload += std::string("\x01\x00\x00\x00", 4);
        payload += "abcdefgh";
        payload += '\0';
        payload += static_cast<char>(capabilities & 0xFF);
        payload += static_cast<char>(capabilities >> 8 & 0xFF);
        payload += '\xFF';
        payload += std::string("\x02\x00", 2);
        payload += static_cast<char>(capabilities >> 16 & 0xFF);
        payload += static_cast<char>(capabilities >> 24 & 0xFF);
        payload += static_cast<char>(21);
        payload += std::string(10, '\0');
        payload += "ijklmnopqrst";
        payload += '\0';
        payload += std::string("caching_sha2_password") + '\0';
        return payload;
    }

    void serve() {
        while (!stop_) {
            if (!wait_readable(listener_, 100)) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            serve_client(client);
            ::close(client);
        }
    }

    void serve_client(int client) {
        send_packet(client, 0, greeting());
        int packets = 0;
        std::string buffer;
        while (!stop_ && wait_readable(client, 5000)) {
            char chunk[4096];
            const ssize_t read = ::recv(client, chunk, sizeof chunk, 0);
            if (read <= 0) return;
            buffer.append(chunk, static_cast<std::size_t>(read));
            {
                std::lock_guard lock(mutex_);
                received_.append(chunk, static_cast<std::size_t>(read));
            }
            while (buffer.size() >= 4) {
                const std::size_t length = static_cast<unsigned char>(buffer[0]) |
                                           static_cast<unsigned char>(buffer[1]) << 8 |
                                           static_cast<unsigned char>(buffer[2]) << 16;
                if (buffer.size() < 4 + length) break;
                const auto sequence = static_cast<unsigned char>(buffer[3]);
                buffer.erase(0, 4 + length);
                if (++packets == 1) {
                    // The handshake response: ask for full authentication.
                    send_packet(client, sequence + 1, std::string("\x01\x04", 2));
                } else {
                    {
                        std::lock_guard lock(mutex_);
                        ++answers_;
                    }
                    send_packet(client, sequence + 1,
                                std::string("\xFF\x15\x04", 3) + "#28000Access denied by the test");
                }
            }
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string received_;
    int answers_ = 0;
    std::thread thread_;
};

TEST(MySQLTransport, ThePasswordNeverCrossesAPlainLinkInTheClear) {
    FakeCachingSha2Server server;
    const std::string password = "never-in-the-clear-7f3a";
    MySQLDatabase database("127.0.0.1", Integer(server.port()), "library", "cleaner", password);
    const std::string message = test_support::failure_message([&] { database.connect(); });
    EXPECT_TRUE(message.starts_with("Could not connect to MySQL: ")) << message;
    // The client reached the step where a password would go out.
    EXPECT_GE(server.answers_to_full_authentication(), 1);
    EXPECT_NE(server.received().find("cleaner"), std::string::npos);
    EXPECT_EQ(server.received().find(password), std::string::npos);
}

}  // namespace
