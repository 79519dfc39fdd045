// Tests of the proxy choice and the loopback test, over a fake environment.
#include "proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(IsLoopback, KnowsEveryLoopbackSpelling) {
  const struct {
    const char* host;
    bool want;
  } rows[] = {
      {"localhost", true},       {"LocalHost.", true},      {"127.0.0.1", true},   {"127.1", true},
      {"127.255.255.254", true}, {"0x7f.1", true},          {"2130706433", true},  {"[::1]", true},
      {"::1", true},             {"::ffff:127.0.0.2", true}, {"128.0.0.1", false},  {"0.0.0.0", false},
      {"localhost.test", false}, {"::2", false},            {"::ffff:10.0.0.1", false}, {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host);
    EXPECT_EQ(isLoopback(row.host), row.want);
  }
}

TEST(ChooseProxy, FollowsTheUsualVariables) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    const char* scheme;
    const char* host;
    std::string proxy;
    // Expected even without a proxy, and a host on the list still gets its proxy: chooseProxy
    // hands the list on without applying it.
    std::string noProxy;
  };
  const Row rows[] = {
      {"none_set", {}, "http", "node.test", "", ""},
      {"http_upper", {{"HTTP_PROXY", "http://a"}}, "http", "node.test", "http://a", ""},
      {"http_lower", {{"http_proxy", "http://b"}}, "http", "node.test", "http://b", ""},
      {"upper_wins", {{"HTTP_PROXY", "http://a"}, {"http_proxy", "http://b"}}, "http", "node.test", "http://a", ""},
      {"empty_upper_is_unset", {{"HTTP_PROXY", ""}, {"http_proxy", "http://b"}}, "http", "node.test", "http://b", ""},
      {"https_uses_https_proxy", {{"HTTP_PROXY", "http://a"}, {"HTTPS_PROXY", "http://s"}}, "https", "node.test",
       "http://s", ""},
      {"https_ignores_http_proxy", {{"HTTP_PROXY", "http://a"}}, "HTTPS", "node.test", "", ""},
      {"all_proxy_ignored", {{"ALL_PROXY", "http://x"}, {"all_proxy", "http://x"}}, "http", "node.test", "", ""},
      {"loopback_direct", {{"HTTP_PROXY", "http://a"}}, "http", "127.0.0.1", "", ""},
      {"no_proxy_passed_on", {{"HTTP_PROXY", "http://a"}, {"no_proxy", "node.test"}}, "http", "node.test", "http://a",
       "node.test"},
      {"no_proxy_upper_wins", {{"NO_PROXY", "x"}, {"no_proxy", "y"}}, "http", "node.test", "", "x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A missing name gives null but a stored "" gives a pointer to an empty text, the difference
    // that empty_upper_is_unset relies on. The pointers lead into the row's map, which outlives
    // the call.
    const auto env = [&](const char* name) -> const char* {
      const auto it = row.env.find(name);
      return it == row.env.end() ? nullptr : it->second.c_str();
    };
    const ProxyChoice choice = chooseProxy(row.scheme, row.host, env);
    EXPECT_EQ(choice.proxy, row.proxy);
    EXPECT_EQ(choice.noProxy, row.noProxy);
  }
}

}  // namespace
