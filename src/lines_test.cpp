// Tests of the default reading's shared line rules.
#include "lines.h"

#include <gtest/gtest.h>

#include "reader_test.h"

using namespace reader;  // NOLINT(google-build-using-namespace): the room under test

namespace {

// Each row gives the exact text expected, blanks included. In `a:b: c` the colon at index 1 is
// passed over because `b` follows it, and the one at index 3 splits, giving key `a:b` and value `
// c`.
TEST(SplitKV, SplitsAtFirstColonEndingTextOrFollowedByBlank) {
  struct Row {
    const char* name;
    std::string_view in;
    std::string_view key;
    std::string_view value;
    bool ok;
  };
  const Row rows[] = {
      {"plain", "a: b", "a", " b", true},
      {"colon_ends_text", "a:", "a", "", true},
      {"value_untrimmed", "  k \t:  v \r", "k", "  v \r", true},
      {"value_keeps_later_colons", "a: b: c", "a", " b: c", true},
      {"earlier_colon_joins_key", "a:b: c", "a:b", " c", true},
      {"double_colon_at_end", "a::", "a:", "", true},
      {"no_colon", "abc", "", "", false},
      {"empty", "", "", "", false},
      {"letter_after_colon", "a:b", "", "", false},
      {"tab_after_colon", "a:\tb", "", "", false},
      {"cr_after_colon", "a:\r", "", "", false},
      {"empty_key_does_not_resume", ": a: b", "", "", false},
      {"blank_key", " \t: x", "", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const KeyValue kv = splitKV(row.in);
    // Key and value are compared even where `ok` is false: those rows expect both empty, so a
    // refused split must not leave half a result behind.
    EXPECT_EQ(kv.key, row.key);
    EXPECT_EQ(kv.value, row.value);
    EXPECT_EQ(kv.ok, row.ok);
  }
}

}  // namespace
