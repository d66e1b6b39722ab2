// A loopback TCP proxy that holds back every chunk it passes on, in each direction, for a fixed
// time: a network with that latency and no bandwidth limit, for timing database round trips.
//
// usage: latency-proxy TARGET_PORT DELAY_MICROSECONDS
// Listens on a free port of 127.0.0.1, prints it on one line, and forwards every connection to
// TARGET_PORT of 127.0.0.1 until it is killed.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::vector<char> data;
};

// One direction of one connection: a reader stamps each chunk, a writer sends it when due, so
// chunks overlap in flight as on a real link.
class DelayLine {
  public:
    DelayLine(int from, int to, std::chrono::microseconds delay)
        : from_(from), to_(to), delay_(delay) {}

    void run() {
        std::thread writer([this] { write_loop(); });
        read_loop();
        writer.join();
        // The writer is done: let the far side see the end as well.
        ::shutdown(to_, SHUT_WR);
    }

  private:
    void read_loop() {
        for (;;) {
            std::vector<char> buffer(1 << 16);
            const ssize_t got = ::recv(from_, buffer.data(), buffer.size(), 0);
            std::lock_guard lock(mutex_);
            if (got <= 0) {
                closed_ = true;
                ready_.notify_one();
                return;
            }
            buffer.resize(static_cast<std::size_t>(got));
            queue_.push_back(Chunk{Clock::now() + delay_, std::move(buffer)});
            ready_.notify_one();
        }
    }

    void write_loop() {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
                if (queue_.empty()) return;
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            std::this_thread::sleep_until(chunk.due);
            std::size_t sent = 0;
            while (sent < chunk.data.size()) {
                const ssize_t n =
                    ::send(to_, chunk.data.data() + sent, chunk.data.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        }
    }

    int from_;
    int to_;
    std::chrono::microseconds delay_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Chunk> queue_;
    bool closed_ = false;
};

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

void no_delay(int socket_fd) {
    const int on = 1;
    ::setsockopt(socket_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void serve(int client, int target_port, std::chrono::microseconds delay) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in target = loopback(target_port);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    no_delay(client);
    no_delay(server);
    DelayLine up(client, server, delay);
    DelayLine down(server, client, delay);
    std::thread upstream([&] { up.run(); });
    down.run();
    upstream.join();
    ::close(server);
    ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: latency-proxy TARGET_PORT DELAY_MICROSECONDS\n";
        return 2;
    }
    const int target_port = std::atoi(argv[1]);
    const std::chrono::microseconds delay(std::atol(argv[2]));
    // The default timer slack of 50 us would add itself to every delay.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("latency-proxy");
        return 1;
    }
    std::cout << ntohs(address.sin_port) << std::endl;
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        std::thread(serve, client, target_port, delay).detach();
    }
}
