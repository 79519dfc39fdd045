// Which proxy serves a request, chosen from the usual environment variables
// the way operators expect, rather than as libcurl would on its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Looks up an environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

struct ProxyChoice {
  std::string proxy;    // "" for a direct connection
  std::string noProxy;  // the hosts exempted, as NO_PROXY lists them
};

// HTTPS_PROXY for https, HTTP_PROXY for anything else, and NO_PROXY: upper
// case before lower, an empty value counts as unset. Loopback hosts never go
// through a proxy, and ALL_PROXY is not consulted.
[[nodiscard]] ProxyChoice chooseProxy(std::string_view scheme, std::string_view host, const EnvLookup& env);

// localhost, 127.0.0.0/8 in any form the resolver accepts, ::1 and
// ::ffff:127.0.0.0/104, with or without brackets.
[[nodiscard]] bool isLoopback(std::string_view host);
