#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library_cleaner/database.h"
#include "library_cleaner/mysql_database.h"
#include "support/failure_message.h"
#include "support/loopback_socket.h"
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

// An account that only the ed25519 method opens, on one server, for one scope.
class Ed25519Account {
  public:
    explicit Ed25519Account(const test_support::MySQLServer& server)
        : admin_(server.host, server.port, "", server.user, server.password) {
        DatabaseScope scope(admin_);
        admin_.execute(
            "CREATE OR REPLACE USER 'cleaner_ed25519'@'%' IDENTIFIED VIA ed25519 USING "
            "PASSWORD('Ed25519-only')");
    }
    ~Ed25519Account() {
        try {
            DatabaseScope scope(admin_);
            admin_.execute("DROP USER IF EXISTS 'cleaner_ed25519'@'%'");
        } catch (const std::exception&) {
        }
    }
    Ed25519Account(const Ed25519Account&) = delete;
    Ed25519Account& operator=(const Ed25519Account&) = delete;

  private:
    MySQLDatabase admin_;
};

// The client that ships carries the method inside (on Linux it is the client's own plugin);
// the method needs no TLS, so both servers are asked.
TEST(MySQLTransport, AnEd25519AccountLogsIn) {
    for (const test_support::MySQLServer& server :
         {test_support::mysql_server(), test_support::plain_mysql_server()}) {
        SCOPED_TRACE(server.port.str());
        const Ed25519Account account(server);
        MySQLDatabase database(server.host, server.port, "", "cleaner_ed25519", "Ed25519-only");
        std::vector<Row> rows;
        const std::string message = test_support::failure_message([&] {
            DatabaseScope scope(database);
            rows = database.fetchall("SELECT CURRENT_USER()");
        });
        EXPECT_EQ(message, "no error");
        EXPECT_EQ(rows, (std::vector<Row>{{std::string("cleaner_ed25519@%")}}));
    }
}

// Speaks just enough of the protocol to look like a MySQL 8 server without TLS whose account
// needs full caching_sha2_password authentication, and keeps every byte the clients send.
class FakeCachingSha2Server {
  public:
    FakeCachingSha2Server()
        : listener_(test_support::LoopbackSocket::listen()), port_(listener_.port()) {
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeCachingSha2Server() {
        stop_ = true;
        thread_.join();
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
    static void send_packet(const test_support::LoopbackSocket& socket, unsigned char sequence,
                            const std::string& payload) {
        std::string packet{
            static_cast<char>(payload.size() & 0xFF), static_cast<char>(payload.size() >> 8 & 0xFF),
            static_cast<char>(payload.size() >> 16 & 0xFF), static_cast<char>(sequence)};
        packet += payload;
        socket.send(packet);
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
            if (!listener_.wait_readable(100)) continue;
            const test_support::LoopbackSocket client = listener_.accept();
            if (client.valid()) serve_client(client);
        }
    }

    void serve_client(const test_support::LoopbackSocket& client) {
        send_packet(client, 0, greeting());
        int packets = 0;
        std::string buffer;
        while (!stop_ && client.wait_readable(5000)) {
            char chunk[4096];
            const long read = client.receive(chunk, sizeof chunk);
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

    test_support::LoopbackSocket listener_;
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
