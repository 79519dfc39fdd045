/*
 * Checks `orderNames` through `ordered`, which turns pairs of strings into entries, orders them
 * and copies the result back for comparison. A table of small cases spells out its results, and a
 * shuffled set of 15000 entries is compared with a map filled in the same order. Values are
 * distinct within each case, so they show which of several equal names was kept.
 */
#include "names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs ordered(const Pairs& given) {
  std::vector<Parameter> entries;
  // The entries only view the strings in `given`, hence the binding by reference: copies made here
  // would be gone before `orderNames` reads them.
  for (const auto& [name, value] : given) entries.push_back({name, value});
  orderNames(entries);
  Pairs got;
  for (const Parameter& p : entries) got.emplace_back(p.name, p.value);
  return got;
}

TEST(OrderNames, UniqueInByteOrderLastEntryWinning) {
  struct Row {
    const char* name;
    Pairs given;
    Pairs want;
  };
  // The explicit length keeps the NUL; without it this would be just `a`.
  const std::string nul("a\0", 2);
  const Row rows[] = {
      {"none", {}, {}},
      {"in_order_untouched", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"in_order_with_repeats", {{"a", "1"}, {"a", "2"}, {"b", "3"}, {"b", "4"}}, {{"a", "2"}, {"b", "4"}}},
      {"reversed", {{"c", "1"}, {"b", "2"}, {"a", "3"}}, {{"a", "3"}, {"b", "2"}, {"c", "1"}}},
      {"one_name_over_and_over", {{"x", "1"}, {"x", "2"}, {"x", "3"}}, {{"x", "3"}}},
      {"repeat_far_apart", {{"b", "1"}, {"a", "2"}, {"c", "3"}, {"b", "4"}, {"a", "5"}},
       {{"a", "5"}, {"b", "4"}, {"c", "3"}}},
      {"alike_for_eight_bytes_and_more", {{"b", "1"}, {"a12345678z", "2"}, {"a12345678y", "3"}},
       {{"a12345678y", "3"}, {"a12345678z", "2"}, {"b", "1"}}},
      // A name before the longer names it begins; bytes compare unsigned.
      {"prefixes_and_high_bytes", {{"\xC3\xA9", "1"}, {"ab", "2"}, {nul, "3"}, {"a", "4"}, {"", "5"}},
       {{"", "5"}, {"a", "4"}, {nul, "3"}, {"ab", "2"}, {"\xC3\xA9", "1"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ordered(row.given), row.want);
  }
}

// Many names sharing long runs of bytes, each given a few times in any
// order: the same as a map that each later entry overwrites.
TEST(OrderNames, MatchesAMapOverwrittenInOrder) {
  Pairs given;
  for (std::size_t i = 0; i < 3 * 5000; ++i) {
    given.emplace_back("profile::settings::value_" + std::to_string(i % 5000), std::to_string(i));
  }
  // Shuffled before the map is filled, so that both sides agree on which entry of a name comes
  // last.
  std::ranges::shuffle(given, std::mt19937(7));
  std::map<std::string, std::string> want;
  for (const auto& [name, value] : given) want[name] = value;
  EXPECT_EQ(ordered(given), Pairs(want.begin(), want.end()));
}

}  // namespace
