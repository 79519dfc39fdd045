// Tests of the URL texts: the request URL and what messages show of it.
#include "url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Row {
  const char* name;
  std::string in;
  std::string want;
};

TEST(EscapeSegment, KeepsOnlyUnreservedBytes) {
  const Row rows[] = {
      {"host_name", "web01.example.com", "web01.example.com"},
      {"unreserved_marks", "a-b_c~d", "a-b_c~d"},
      {"slash_and_blank", "a/b c", "a%2Fb%20c"},
      {"query_fragment_percent", "?#%", "%3F%23%25"},
      {"upper_case_hex", "\xC3\xA9\xFF", "%C3%A9%FF"},
      {"nul", std::string("a\0b", 3), "a%00b"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(escapeSegment(row.in), row.want);
  }
}

TEST(NodeURL, JoinsBaseNodePathAndName) {
  struct JoinRow {
    const char* name;
    std::string base;
    std::string certname;
    std::string want;
  };
  const JoinRow rows[] = {
      {"plain", "http://h", "web01", "http://h/cblr/svc/op/puppet/hostname/web01"},
      {"trailing_slashes_go", "http://h///", "web01", "http://h/cblr/svc/op/puppet/hostname/web01"},
      {"path_kept", "http://h/sub/", "a", "http://h/sub/cblr/svc/op/puppet/hostname/a"},
      {"only_slashes", "///", "a", "/cblr/svc/op/puppet/hostname/a"},
      {"empty_name", "http://h", "", "http://h/cblr/svc/op/puppet/hostname/"},
      {"name_escaped", "http://h", "../x?y", "http://h/cblr/svc/op/puppet/hostname/..%2Fx%3Fy"},
      {"white_space_kept", " http://h ", "a", " http://h /cblr/svc/op/puppet/hostname/a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(nodeURL(row.base, row.certname), row.want);
  }
}

TEST(RedactPassword, HidesThePasswordOfTheUserPart) {
  const Row rows[] = {
      {"no_user", "http://h:8080/p", "http://h:8080/p"},
      {"user_without_password", "http://u@h/p", "http://u@h/p"},
      {"password", "http://u:secret@h:8080/p", "http://u:***@h:8080/p"},
      {"empty_password", "http://u:@h/p", "http://u:***@h/p"},
      {"one_slash", "http:/u:secret@h", "http:/u:***@h"},
      {"three_slashes", "http:///u:secret@h", "http:///u:***@h"},
      {"no_scheme", "//u:secret@h", "//u:***@h"},
      {"slash_in_password", "http://u:se/cret@h/p", "http://u:***@h/p"},
      {"hash_in_password", "http://u:se#cret@h/p", "http://u:***@h/p"},
      {"question_mark_in_password", "http://u:se?cret@h/p", "http://u:***@h/p"},
      {"no_scheme_no_slashes", "u:secret@h:3128", "u:***@h:3128"},
      {"password_and_at_in_path", "http://u:secret@h/a@b", "http://u:***@h/a@b"},
      {"at_in_password_and_path", "http://u:se@cret@h/a@b", "http://u:***@h/a@b"},
      {"ipv6_host_with_password", "http://u:secret@[::1]:80/p", "http://u:***@[::1]:80/p"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(redactPassword(row.in), row.want);
  }
}

TEST(RedactPassword, HidesNothingButAPassword) {
  const std::string rows[] = {
      "http://127.0.0.1:8080/s404/a@b", "http://h/a:b@c",          "http://u@h/x:y@z",
      "http://h:80?x@y",                "http://h:80#x@y",          "http://[::1]:80/a@b",
      "http://[::1]/a:b@c",             "//h:80/a@b",               "http://h:/a@b",
      "node.test:8080/a@b",             "http://u@h:80/p",
  };
  for (const auto& url : rows) {
    SCOPED_TRACE(url);
    EXPECT_EQ(redactPassword(url), url);
  }
}

TEST(HidePasswords, HidesThePasswordsOfTheURLsWhereverTheyStand) {
  struct HideRow {
    const char* name;
    std::string text;
    std::vector<std::string> urls;
    std::string want;
  };
  const std::string proxy = "http://pu:psecret@127.0.0.1:99999";
  const std::string longPassword(300, 'L');
  const std::string longProxy = "http://pu:" + longPassword + "@127.0.0.1:99999";
  const HideRow rows[] = {
      {"quoted_proxy", "Unsupported proxy syntax in '" + proxy + "'", {proxy},
       "Unsupported proxy syntax in 'http://pu:***@127.0.0.1:99999'"},
      {"every_occurrence", "a pu:psecret@x b pu:psecret@y", {proxy}, "a pu:***@x b pu:***@y"},
      {"several_urls", "u:one@h and v:two@k", {"http://u:one@h", "http://v:two@k"}, "u:***@h and v:***@k"},
      {"loose_url", "in 'http://pu:ps/ecret@h:1'", {"http://pu:ps/ecret@h:1"}, "in 'http://pu:***@h:1'"},
      {"cut_inside_the_password", ("in '" + longProxy).substr(0, 255), {longProxy},
       "in 'http://pu:***"},
      {"cut_right_after_the_password", "in 'http://pu:psecret", {proxy}, "in 'http://pu:***"},
      {"password_not_quoted", "Failed to connect to 127.0.0.1 port 99999", {proxy},
       "Failed to connect to 127.0.0.1 port 99999"},
      {"bare_word_kept", "psecret", {proxy}, "psecret"},
      {"url_without_password", "a:b@c", {"http://127.0.0.1:8080/a@b"}, "a:b@c"},
      {"empty_password", "u:@h", {"http://u:@h"}, "u:@h"},
      {"no_urls", "u:secret@h", {}, "u:secret@h"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(hidePasswords(row.text, row.urls), row.want);
  }
}

}  // namespace
