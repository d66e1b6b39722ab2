#pragma once

#include <string>

#include "mysql_deadline.h"

namespace library_cleaner {

enum class ServerGreeting {
    offers_tls,
    plain,
    // None could be read: nothing listening, or the server answered with an error instead.
    unreadable,
    // None had come whole by the deadline.
    late,
};

// What the greeting that the server at `host` and `port` sends to every new connection, before
// any credentials are asked for, says about TLS; read by `deadline` in all.
ServerGreeting read_server_greeting(const std::string& host, unsigned int port,
                                    mysql_detail::Clock::time_point deadline);

}  // namespace library_cleaner
