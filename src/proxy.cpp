// The proxy choice and the loopback test: pure functions of the host and the
// environment, so that every rule is tested as a table.
#include "proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "text.h"

namespace {

// The first of the two variables that is set and not empty, or "".
std::string envFirst(const EnvLookup& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = env(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

bool isLoopback(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (equalsNoCase(host, "localhost") || equalsNoCase(host, "localhost.")) return true;
  const std::string text(host);
  in_addr v4{};
  if (inet_aton(text.c_str(), &v4) != 0) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

ProxyChoice chooseProxy(std::string_view scheme, std::string_view host, const EnvLookup& env) {
  ProxyChoice choice;
  if (!isLoopback(host)) {
    choice.proxy = equalsNoCase(scheme, "https") ? envFirst(env, "HTTPS_PROXY", "https_proxy")
                                                 : envFirst(env, "HTTP_PROXY", "http_proxy");
  }
  choice.noProxy = envFirst(env, "NO_PROXY", "no_proxy");
  return choice;
}
