#pragma once

#include <optional>
#include <string>

namespace library_cleaner {

// Whether the server at `host` and `port` offers TLS, as the greeting it sends to every new
// connection says before any credentials are asked for. Empty when no greeting could be read
// (nothing listening, or the server answered with an error instead).
std::optional<bool> server_offers_tls(const std::string& host, unsigned int port);

}  // namespace library_cleaner
