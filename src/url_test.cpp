// Tests of the URL texts: the request URL and what messages show of it.
#include "url.h"

#include <gtest/gtest.h>

#include <string>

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
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(redactPassword(row.in), row.want);
  }
}

}  // namespace
