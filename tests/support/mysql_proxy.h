#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "support/loopback.h"

namespace test_support {

// Stands between the client and a real server as a man in the middle or a failing link would:
// forwards both ways, but does to the server's bytes of each connection what its Mischief says.
// It never closes a client's connection itself, even when the server has closed its side, as a
// hostile server need not.
class MySQLTestProxy {
  public:
    struct Mischief {
        // Clears CLIENT_SSL in the server's greeting.
        bool strip_tls = false;
        // Hands on the server's greeting, and no more of its bytes after it than these.
        bool greet = true;
        std::size_t after_greeting = std::numeric_limits<std::size_t>::max();
        // Hands on the server's bytes one at a time, this far apart.
        std::chrono::milliseconds trickle{0};
        // In place of the server's bytes, a greeting of 64 KiB less one byte, which at a byte
        // every `trickle` takes hours.
        bool endless_greeting = false;
    };

    // `first` for the first connection (the client's look at the greeting), `later` for each
    // one after it.
    MySQLTestProxy(int server_port, Mischief first, Mischief later);
    ~MySQLTestProxy();
    MySQLTestProxy(const MySQLTestProxy&) = delete;
    MySQLTestProxy& operator=(const MySQLTestProxy&) = delete;

    int port() const { return port_; }
    // From now on no byte of the server reaches the client: a server that stops answering.
    void fall_silent() { silent_ = true; }

  private:
    void serve();
    void relay(LoopbackSocket client, LoopbackSocket server, Mischief mischief);

    int server_port_;
    Mischief first_;
    Mischief later_;
    LoopbackSocket listener_;
    int port_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::mutex mutex_;
    std::vector<std::thread> relays_;
    std::thread thread_;
};

}  // namespace test_support
