/*
 * Checks how MySQLDatabase guards its link to a MySQL server. Sessions are encrypted when the
 * server offers TLS, an ed25519 account can log in, the client refuses any login method that would
 * put the password on the wire unencrypted, and a server that stalls ends the connect or the
 * statement. Real servers come from the fixture, either directly or through MySQLTestProxy, which
 * can strip TLS, go mute or trickle bytes. FakeLoginServer stands in where a test must script the
 * login exchange and inspect every byte the client sent. Several tests turn a thrown error into
 * text with failure_message and compare it with the connect prefix or an exact message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library_cleaner/database.h"
#include "library_cleaner/mysql_database.h"
#include "support/failure_message.h"
#include "support/loopback.h"
#include "support/mysql_fixture.h"
#include "support/mysql_proxy.h"

namespace {

using namespace std::chrono_literals;
using library_cleaner::DatabaseScope;
using library_cleaner::Integer;
using library_cleaner::MySQLDatabase;
using library_cleaner::Row;
using test_support::LoopbackSocket;
using test_support::MySQLTestProxy;

// Connect failures in these tests begin with this text, so cases that only care that the connect
// failed compare just the prefix.
constexpr const char* kConnectPrefix = "Could not connect to MySQL: ";

// The cipher that the server says the session uses; empty for a plain session.
std::string server_side_cipher(MySQLDatabase& database) {
    // SHOW STATUS yields name/value rows, so column 1 holds the cipher, which the server leaves
    // empty for a session without encryption.
    const std::vector<Row> rows = database.fetchall("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
    // Any row count other than one becomes descriptive text, so the mismatch is visible in the
    // failure output.
    if (rows.size() != 1) return "no status row";
    // get_if yields null when the value is not held as a string, for example a number or a NULL.
    const auto* cipher = std::get_if<std::string>(&rows[0].at(1));
    return cipher == nullptr ? "no text" : *cipher;
}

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
    // Each case opens its own connection, and SCOPED_TRACE tags any failure with the case name.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MySQLDatabase database(test.server.host, test.server.port, "", test.server.user,
                               test.server.password);
        DatabaseScope scope(database);
        const std::string cipher = server_side_cipher(database);
        // Streaming the cipher shows the cipher name or sentinel text that was seen when the check
        // fails.
        EXPECT_EQ(!cipher.empty(), test.encrypted) << cipher;
    }
}

// An account that only the ed25519 method opens, on one server, for one scope.
class Ed25519Account {
  public:
    // Connects as the fixture's admin account and creates the user with CREATE OR REPLACE, so a
    // user left behind by an aborted run does not block the test.
    explicit Ed25519Account(const test_support::MySQLServer& server)
        : admin_(server.host, server.port, "", server.user, server.password) {
        DatabaseScope scope(admin_);
        admin_.execute(
            "CREATE OR REPLACE USER 'cleaner_ed25519'@'%' IDENTIFIED VIA ed25519 USING "
            "PASSWORD('Ed25519-only')");
    }
    // Drops the user when the account goes out of scope. Errors are swallowed because a destructor
    // that throws during stack unwinding would terminate the whole test run.
    ~Ed25519Account() {
        try {
            DatabaseScope scope(admin_);
            admin_.execute("DROP USER IF EXISTS 'cleaner_ed25519'@'%'");
        } catch (const std::exception&) {
        }
    }
    // Copying is deleted so that each created user is dropped by exactly one destructor.
    Ed25519Account(const Ed25519Account&) = delete;
    Ed25519Account& operator=(const Ed25519Account&) = delete;

  private:
    // Used by both the constructor and the destructor, each time inside its own DatabaseScope.
    MySQLDatabase admin_;
};

// The client that ships carries the method inside (on Linux it is the client's own plugin);
// the method needs no TLS, so both servers are asked.
TEST(MySQLTransport, AnEd25519AccountLogsIn) {
    for (const test_support::MySQLServer& server :
         {test_support::mysql_server(), test_support::plain_mysql_server()}) {
        SCOPED_TRACE(server.port.str());
        // The account lives for one loop pass, so it is created and dropped on each server in
        // turn.
        const Ed25519Account account(server);
        MySQLDatabase database(server.host, server.port, "", "cleaner_ed25519", "Ed25519-only");
        std::vector<Row> rows;
        // The scope and the query run inside failure_message, so a refused login becomes text to
        // compare instead of an exception that would end the loop.
        const std::string message = test_support::failure_message([&] {
            DatabaseScope scope(database);
            rows = database.fetchall("SELECT CURRENT_USER()");
        });
        EXPECT_EQ(message, "no error");
        // CURRENT_USER() reports the matched account as user@host, whose host part is the '%'
        // given in CREATE USER.
        EXPECT_EQ(rows, (std::vector<Row>{{std::string("cleaner_ed25519@%")}}));
    }
}

// Speaks just enough of the protocol to look like a MySQL 8 server without TLS that names
// `plugin` in its greeting and answers the client's first login packet with `answer`; every
// later packet gets an error. Keeps every byte the clients send.
class FakeLoginServer {
  public:
    // Opens the listener and starts the serving thread in the initializer list. thread_ is
    // declared last, so the thread starts only after plugin_, answer_, listener_, stop_ and the
    // mutex are constructed.
    FakeLoginServer(std::string plugin, std::string answer)
        : plugin_(std::move(plugin)),
          answer_(std::move(answer)),
          listener_(LoopbackSocket::listen()),
          thread_([this] { serve(); }) {}
    // Setting stop_ ends both serving loops within one poll timeout, so join returns even if a
    // client keeps its connection open.
    ~FakeLoginServer() {
        stop_ = true;
        thread_.join();
    }
    FakeLoginServer(const FakeLoginServer&) = delete;
    FakeLoginServer& operator=(const FakeLoginServer&) = delete;

    int port() const { return listener_.port(); }
    // Returns a copy under the lock because the serving thread may still be appending.
    std::string received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Packets that came after the answer to the first login packet.
    int packets_after_answer() const {
        std::lock_guard lock(mutex_);
        return packets_after_answer_;
    }

    // A request for caching_sha2_password's full authentication.
    static std::string full_authentication() { return std::string("\x01\x04", 2); }
    // A request to log in again with `plugin`, which gets `data`.
    static std::string switch_to(const std::string& plugin, const std::string& data) {
        // A char plus a std::string yields a std::string. The plugin name is NUL-terminated and
        // data follows unterminated.
        return '\xFE' + plugin + '\0' + data;
    }

  private:
    // Frames a payload with a 4-byte header: a 3-byte little-endian length, then the sequence
    // number. For example, a 300-byte payload gets header bytes 0x2C, 0x01, 0x00, sequence.
    static bool send_packet(const LoopbackSocket& socket, unsigned char sequence,
                            const std::string& payload) {
        std::string packet{
            static_cast<char>(payload.size() & 0xFF), static_cast<char>(payload.size() >> 8 & 0xFF),
            static_cast<char>(payload.size() >> 16 & 0xFF), static_cast<char>(sequence)};
        // Returns the socket's send result, so serve_client can abandon a client whose greeting
        // did not go out.
        return socket.send(packet + payload);
    }

    // Builds the greeting field by field. The capability word is split: its low two bytes come
    // first, and its high two bytes follow the fields placed between them.
    std::string greeting() const {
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
        // The plugin name from the constructor closes the greeting, which lets a test show the
        // client the cleartext method at the very first step.
        payload += plugin_ + '\0';
        return payload;
    }

    // Serves one client at a time. accept gives up after its timeout, so stop_ is rechecked
    // between connections.
    void serve() {
        while (!stop_) {
            const LoopbackSocket client = listener_.accept(20);
            // An invalid socket means the wait ended with nobody connecting.
            if (client.valid()) serve_client(client);
        }
    }

    void serve_client(const LoopbackSocket& client) {
        // If the greeting cannot be sent, this connection is abandoned.
        if (!send_packet(client, 0, greeting())) return;
        int packets = 0;
        std::string buffer;
        while (!stop_) {
            // Polling with a timeout instead of blocking lets the destructor's stop_ end the loop.
            if (!client.readable(20)) continue;
            const std::string bytes = client.receive();
            // An empty read is taken as the client closing, which ends service for this client.
            if (bytes.empty()) return;
            buffer += bytes;
            {
                std::lock_guard lock(mutex_);
                // Bytes are logged before parsing, so received() also holds partial packets and
                // anything sent after a refusal.
                received_ += bytes;
            }
            // Only whole packets are handled. A partial packet stays in buffer until more bytes
            // arrive, and several packets from one read are all handled in turn.
            while (buffer.size() >= 4) {
                const std::size_t length = static_cast<unsigned char>(buffer[0]) |
                                           static_cast<unsigned char>(buffer[1]) << 8 |
                                           static_cast<unsigned char>(buffer[2]) << 16;
                if (buffer.size() < 4 + length) break;
                // Replies carry the client's sequence number plus one, and the cast wraps 255 to
                // 0.
                const auto sequence = static_cast<unsigned char>(buffer[3] + 1);
                buffer.erase(0, 4 + length);
                // The first whole packet, the client's login reply to the greeting, gets the
                // scripted answer. Each later packet is counted and refused with an error packet.
                if (++packets == 1) {
                    send_packet(client, sequence, answer_);
                } else {
                    {
                        std::lock_guard lock(mutex_);
                        ++packets_after_answer_;
                    }
                    send_packet(client, sequence,
                                std::string("\xFF\x15\x04", 3) + "#28000Access denied by the test");
                }
            }
        }
    }

    std::string plugin_;
    std::string answer_;
    LoopbackSocket listener_;
    // Atomic because the destructor writes it on the test's thread while the serving thread reads
    // it.
    std::atomic<bool> stop_{false};
    // Mutable so the const getters can lock it; it guards received_ and packets_after_answer_.
    mutable std::mutex mutex_;
    std::string received_;
    int packets_after_answer_ = 0;
    std::thread thread_;
};

TEST(MySQLTransport, ThePasswordNeverCrossesAPlainLinkInTheClear) {
    // The fake server asks for full authentication over a link without TLS. The connect must fail
    // without the password appearing in any byte sent.
    FakeLoginServer server("caching_sha2_password", FakeLoginServer::full_authentication());
    const std::string password = "never-in-the-clear-7f3a";
    MySQLDatabase database("127.0.0.1", Integer(server.port()), "library", "cleaner", password);
    const std::string message = test_support::failure_message([&] { database.connect(); });
    EXPECT_TRUE(message.starts_with(kConnectPrefix)) << message;
    // The client reached the step where a password would go out.
    EXPECT_GE(server.packets_after_answer(), 1);
    // Finding the user name proves the login packet was sent, so the missing password below is not
    // just a connection that never started.
    EXPECT_NE(server.received().find("cleaner"), std::string::npos);
    EXPECT_EQ(server.received().find(password), std::string::npos);
}

TEST(MySQLTransport, LoginMethodsThatSendThePasswordInTheClearAreRefused) {
    struct Case {
        const char* name;
        const char* greeting_plugin;
        std::string answer;
        // Whether the client gets as far as the step where a password would go out.
        bool answers_greeting;
    };
    // In the first case the greeting itself names the cleartext method, so the client refuses
    // before sending any login packet and the user name never arrives. In the other cases the
    // refusal comes at the switch request.
    const std::vector<Case> cases{
        {"greeting names the cleartext method", "mysql_clear_password",
         FakeLoginServer::switch_to("mysql_clear_password", ""), false},
        {"switch to the cleartext method", "mysql_native_password",
         FakeLoginServer::switch_to("mysql_clear_password", ""), true},
        {"switch to the PAM dialog", "mysql_native_password",
         FakeLoginServer::switch_to("dialog", "\x04Password: "), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeLoginServer server(test.greeting_plugin, test.answer);
        const std::string password = "never-in-the-clear-7f3a";
        MySQLDatabase database("127.0.0.1", Integer(server.port()), "library", "cleaner", password);
        const std::string message = test_support::failure_message([&] { database.connect(); });
        // The message lists the login methods that are used, so any change to that list changes
        // this expectation.
        EXPECT_EQ(message, std::string(kConnectPrefix) +
                               "the server asks for a login method that would send the password "
                               "in the clear; only mysql_native_password,caching_sha2_password,"
                               "sha256_password,client_ed25519 are used");
        EXPECT_EQ(server.received().find("cleaner") != std::string::npos, test.answers_greeting);
        EXPECT_EQ(server.received().find(password), std::string::npos);
    }
}

TEST(MySQLTransport, ASessionWhoseGreetingOfferedTlsIsEncrypted) {
    const test_support::MySQLServer& server = test_support::mysql_server();
    // The proxy's first connection is the client's look at the greeting and later ones carry the
    // session, so each can be given its own mischief.
    const int server_port = server.port.convert_to<int>();
    {
        SCOPED_TRACE("the proxy hands everything on");
        // With no mischief on either connection, the proxy relays bytes unchanged and the session
        // must still be encrypted end to end.
        MySQLTestProxy proxy(server_port, {}, {});
        MySQLDatabase database(server.host, Integer(proxy.port()), "", server.user,
                               server.password);
        DatabaseScope scope(database);
        EXPECT_NE(server_side_cipher(database), "");
    }
    {
        // The client's look at the greeting sees TLS; the session's own greeting has lost it.
        SCOPED_TRACE("the session's greeting lost TLS on the way");
        // strip_tls applies only to later connections. The client has already seen TLS offered, so
        // it must reject a session that comes up without it.
        MySQLTestProxy proxy(server_port, {}, {.strip_tls = true});
        MySQLDatabase database(server.host, Integer(proxy.port()), "", server.user,
                               server.password);
        const std::string message = test_support::failure_message([&] { database.connect(); });
        EXPECT_EQ(message, std::string(kConnectPrefix) +
                               "the server offers TLS, but the session came up without it; "
                               "something between here and the server may have removed it");
    }
}

TEST(MySQLTransport, AServerThatStopsAnsweringWhileConnectingEndsTheConnect) {
    struct Case {
        const char* name;
        MySQLTestProxy::Mischief first;
        MySQLTestProxy::Mischief later;
        std::string message;
    };
    // Far slower than the limit in all, yet faster than it for each byte.
    const MySQLTestProxy::Mischief trickle{.trickle = 100ms, .endless_greeting = true};
    const MySQLTestProxy::Mischief mute{.greet = false};
    const std::string late =
        std::string(kConnectPrefix) + "the server sent no greeting within 500 ms";
    // Only cases where the first look fails pin the greeting-timeout message. When the failure
    // lies with the session's connection, only the connect prefix is checked.
    const std::vector<Case> cases{
        {"never greets", mute, mute, late},
        {"trickles its greeting", trickle, trickle, late},
        {"greets the first look only", {}, mute, kConnectPrefix},
        {"trickles to the session only", {}, trickle, kConnectPrefix},
        {"goes mute after the session's greeting", {}, {.after_greeting = 0}, kConnectPrefix},
    };
    const test_support::MySQLServer& server = test_support::mysql_server();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MySQLTestProxy proxy(server.port.convert_to<int>(), test.first, test.later);
        MySQLDatabase database(server.host, Integer(proxy.port()), "", server.user,
                               server.password);
        // The 500 ms connect limit is the figure named in the late message; the silence limit
        // covers gaps between bytes.
        database.set_time_limits({.connect = 500ms, .silence = 1s});
        const std::string message = test_support::failure_message([&] { database.connect(); });
        EXPECT_TRUE(message.starts_with(test.message)) << message;
    }
}

TEST(MySQLTransport, AServerThatFallsSilentInTheMiddleOfAStatementEndsIt) {
    const test_support::MySQLServer& server = test_support::mysql_server();
    MySQLTestProxy proxy(server.port.convert_to<int>(), {}, {});
    MySQLDatabase database(server.host, Integer(proxy.port()), "", server.user, server.password);
    // Only the silence limit is set, so the connect goes through the proxy normally before it is
    // told to fall silent.
    database.set_time_limits({.silence = 1s});
    DatabaseScope scope(database);
    // From here the proxy stops passing data, so the statement can end only through the silence
    // limit.
    proxy.fall_silent();
    const std::string message =
        test_support::failure_message([&] { database.fetchall("SELECT 1"); });
    // The statement's own error, whose words depend on the link and the platform.
    EXPECT_NE(message, "no error");
}

}  // namespace
