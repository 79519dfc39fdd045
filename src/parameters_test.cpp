// Tests of the parameters section reader on line lists, messages byte for byte.
#include "parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "reader_test.h"

using namespace reader;  // NOLINT(google-build-using-namespace): the room under test

namespace {

// ---- parameters ----

struct ParamsRow {
  const char* name;
  // Reading starts at offset 0 of the joined text, so the key has to be the first line. Lines
  // placed after the section show where the reader stops.
  Lines lines;  // the key's line is lines[0]
  // Expected entries by name: a name given twice in `lines` stands here once, with the value of
  // its last entry.
  Params parameters;
  std::size_t last;
};

TEST(ParseParameters, ReadsSection) {
  // Two rows differ only in whether a quote finds its end. In "odd_quotes_kept" no later line
  // holds a closing single quote, so `'` stays as text and `b` is an entry of its own. In
  // "quote_closed_on_a_line_no_deeper" the next line ends in one, so that line belongs to the
  // value of `a`: the break folds to one blank, the line's indentation goes, and ` b: "x` is left.
  const ParamsRow rows[] = {
      {"inline_empty_mapping", {"parameters: {}", "  a: b"}, {}, 0},
      {"inline_empty_mapping_padded", {"parameters:  {} \r"}, {}, 0},
      {"key_on_last_line", {"parameters:"}, {}, 0},
      {"only_blank_lines_follow", {"parameters:", "", " \t", "\r"}, {}, 3},
      {"ended_at_once", {"parameters:", "classes: []", "  a: b"}, {}, 0},
      {"ends_at_first_flush_line", {"parameters:", "  a: 1", "", "environment: e", "  b: 2"}, {{"a", "1"}}, 2},
      {"tabs_and_changing_depth", {"parameters:", "\ta: 1", "    b: 2", " c: 3"},
       {{"a", "1"}, {"b", "2"}, {"c", "3"}}, 3},
      {"empty_value", {"parameters:", "  a:"}, {{"a", ""}}, 1},
      {"bare_colon_before_cr", {"parameters:", "  a:\r"}, {{"a", ""}}, 1},
      {"value_keeps_colons", {"parameters:", "  url: http://x:80/ a: b "}, {{"url", "http://x:80/ a: b"}}, 1},
      {"quotes_removed", {"parameters:", "  'a b': \" c \""}, {{"a b", " c "}}, 1},
      {"quotes_decoded", {"parameters:", R"(  a: 'it''s')", R"(  b: "x\n")"}, {{"a", "it's"}, {"b", "x\n"}}, 2},
      {"odd_quotes_kept", {"parameters:", "  a: '", "  b: \"x"}, {{"a", "'"}, {"b", "\"x"}}, 2},
      {"quote_closed_on_a_line_no_deeper", {"parameters:", "  a: '", "  b: \"x'"}, {{"a", " b: \"x"}}, 2},
      {"empty_name", {"parameters:", "  '': x"}, {{"", "x"}}, 1},
      {"dash_name", {"parameters:", "  -: x"}, {{"-", "x"}}, 1},
      {"quoted_name_keeps_its_colon", {"parameters:", "  'a: b': c"}, {{"a: b", "c"}}, 1},
      {"comment_lines_skipped", {"parameters:", "  # a: b", "  # note", "# flush: x", "  c: d"}, {{"c", "d"}}, 4},
      {"hash_inside_name_kept", {"parameters:", "  a #b: c"}, {{"a #b", "c"}}, 1},
      {"block_value_lines_consumed", {"parameters:", "  motd: |", "    Contact: ops", "", "    - x", "  b: c"},
       {{"motd", "Contact: ops\n\n- x\n"}, {"b", "c"}}, 5},
      {"deeper_dash_line_continues_the_value", {"parameters:", "  a: x", "    - y"}, {{"a", "x - y"}}, 2},
      {"values_not_typed", {"parameters:", "  n: 08", "  b: true", "  m: {}", "  l: [a, b]"},
       {{"n", "08"}, {"b", "true"}, {"m", "{}"}, {"l", "[a, b]"}}, 4},
      {"nested_read_flat", {"parameters:", "  ntp:", "    server: a"}, {{"ntp", ""}, {"server", "a"}}, 2},
      {"last_entry_wins", {"parameters:", "  a: 1", "  a: 2"}, {{"a", "2"}}, 2},
      {"last_entry_wins_among_others", {"parameters:", "  b: 1", "  a: 1", "  b: 2", "  c: 1", "  a: 2", "  b: 3"}, {{"a", "2"}, {"b", "3"}, {"c", "1"}}, 6},
      {"top_level_names_are_entries", {"parameters:", "  classes: x", "  environment: y"},
       {{"classes", "x"}, {"environment", "y"}}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Kept in a variable because the content may view this text and lastLine is asked after
    // reading, so the Body has to outlive `section`.
    const Body body(row.lines);
    // Owns texts that differ from the body's bytes, such as `it's` from `'it''s'`. It has to live
    // as long as the content is read.
    Texts decoded;
    const auto section = parseParameters(body.text, 0, decoded);
    // A failed ASSERT leaves the test, so the content of a failed result is never touched, but the
    // rows after it do not run either.
    ASSERT_TRUE(section.has_value()) << section.error().message;
    EXPECT_EQ(asMap(section->content), row.parameters);
    EXPECT_EQ(body.lastLine(section->next), row.last);
  }
}

// Names out of order, many given more than once: each name once, in byte
// order, with its last entry's value. The names share long runs of bytes
// past their first difference, end where others go on (also with a zero
// byte), and hold bytes above 0x7F.
TEST(ParseParameters, OrdersNamesGivenInAnyOrderLastEntryWinning) {
  struct Name {
    // The name as the body spells it, with its quotes and escapes.
    std::string written;
    // The bytes the reader has to make of it; order and uniqueness are judged on these, not on the
    // spelling.
    std::string read;
  };
  // Names with a zero byte are built with an explicit length, since a std::string made from a bare
  // literal would end at that byte. By bytes the order is `a`, `a\0`, `a\0\0`, and 0xC3 sorts
  // after `z`; a comparison of signed chars would put it before `a`.
  std::vector<Name> names = {{"''", ""},
                             {"a", "a"},
                             {R"("a\0")", std::string("a\0", 2)},
                             {R"("a\0\0")", std::string("a\0\0", 3)},
                             {"\xC3\xA9", "\xC3\xA9"},
                             {"a\xC3\xA9", "a\xC3\xA9"},
                             {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
                             {"z", "z"}};
  for (std::size_t i = 0; i < 600; ++i) {
    // Gives 120 numbers under each of five first letters: i = 7 becomes `b::settings::value_1`.
    // The colons inside are followed by no blank, so the name needs no quotes.
    const std::string name =
        std::string(1, static_cast<char>('a' + i % 5)) + "::settings::value_" + std::to_string(i / 5);
    names.push_back({name, name});
  }
  std::vector<std::size_t> entries;
  // With 608 names this makes 1824 entries, each name exactly three times.
  for (std::size_t i = 0; i < 3 * names.size(); ++i) entries.push_back(i % names.size());
  // The fixed seed keeps the order the same from run to run with one standard library.
  std::shuffle(entries.begin(), entries.end(), std::mt19937(7));
  std::string body = "parameters:\n";
  Params want;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    body += "  " + names[entries[i]].written + ": v" + std::to_string(i) + "\n";
    // Assigning in body order overwrites earlier values, so `want` ends with the last entry's
    // value. Each value carries its position, which tells which of a name's three entries was
    // taken.
    want[names[entries[i]].read] = std::string("v").append(std::to_string(i));
  }
  Texts decoded;
  const auto section = parseParameters(body, 0, decoded);
  ASSERT_TRUE(section.has_value()) << section.error().message;
  // A map holds a name only once and could hide a duplicate left in the section, so the count is
  // checked separately.
  EXPECT_EQ(section->content.size(), names.size());
  EXPECT_EQ(asMap(section->content), want);
}

TEST(ParseParameters, FailsWithExactMessage) {
  // An inline value is quoted trimmed and without its key, so `parameters: null\r` reports `null`.
  // A refused entry is quoted as its whole line, with indentation and carriage return kept:
  // `"\ta\r"`. Where a flow stands on the line below its name, that lower line is the one
  // reported.
  const SectionErrorRow rows[] = {
      {"braces_with_blank", {"parameters: { }"}, R"(unsupported inline parameters value: "{ }")"},
      {"empty_list", {"parameters: []"}, R"(unsupported inline parameters value: "[]")"},
      {"tilde", {"parameters: ~"}, R"(unsupported inline parameters value: "~")"},
      {"null_trimmed", {"parameters: null\r"}, R"(unsupported inline parameters value: "null")"},
      {"inline_entry", {"parameters: a: b"}, R"(unsupported inline parameters value: "a: b")"},
      {"list_item", {"parameters:", "  a: b", "  - a"}, R"(unexpected parameters entry: "  - a")"},
      {"no_blank_after_colon", {"parameters:", "  a:b"}, R"(unexpected parameters entry: "  a:b")"},
      {"cr_kept_in_message", {"parameters:", "\ta\r"}, R"(unexpected parameters entry: "\ta\r")"},
      {"tab_after_colon", {"parameters:", "  a:\t# b: c"}, R"(unexpected parameters entry: "  a:\t# b: c")"},
      {"explicit_key_holding_a_pair", {"parameters:", "  ? x: y"}, R"(unexpected parameters entry: "  ? x: y")"},
      {"comment_right_after_a_quoted_name", {"parameters:", "  'a'#: b"},
       R"(unexpected parameters entry: "  'a'#: b")"},
      {"text_after_a_quoted_names_closing_quote", {"parameters:", "  \"a: \"b\\N\""},
       R"(unexpected parameters entry: "  \"a: \"b\\N\"")"},
      {"tab_after_a_quoted_names_colon", {"parameters:", " \": \":\tx"},
       R"(unexpected parameters entry: " \": \":\tx")"},
      {"list_item_with_colon", {"parameters:", "  - a: b"}, R"(unexpected parameters entry: "  - a: b")"},
      {"flow_mapping_as_name", {"parameters:", "  {a: 1}: b"}, R"(unexpected parameters entry: "  {a: 1}: b")"},
      {"flow_value_on_the_next_line", {"parameters:", "  site:", "    {a: 1}"},
       R"(unexpected parameters entry: "    {a: 1}")"},
      {"flow_list_as_name", {"parameters:", "    [description: |-"},
       R"(unexpected parameters entry: "    [description: |-")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Texts decoded;
    // The temporary Body ends with this statement, so only the error may be read afterwards, not
    // content that could view its text.
    const auto section = parseParameters(Body(row.lines).text, 0, decoded);
    ASSERT_FALSE(section.has_value());
    EXPECT_EQ(section.error().message, row.message);
  }
}

}  // namespace
