// Tests of the YAML text rules of the reader: quoted scalars as the
// classification server's dumper writes them, folding and comments.
#include "quoted.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Texts are std::string because some hold NUL bytes, which a comparison of C strings would stop
// at. In the tests of refusals, `want` is the error message instead of the decoded text.
struct Row {
  const char* name;
  std::string in;
  std::string want;
};

// Inputs keep their quotes, since decodeQuoted takes the kind of quote from the first byte and
// drops the first and last unchecked. Hexadecimal escapes name code points, not bytes: \x80
// becomes C2 80, so hex_nul_and_c1 expects 1 + 2 + 1 = 4 bytes, and the length is spelled out
// because the text begins with NUL.
TEST(DecodeQuoted, DecodesEveryEscape) {
  const Row rows[] = {
      {"latin1_hex", R"("Z\xFCrich")", "Z\xC3\xBCrich"},
      {"lower_case_hex", R"("caf\xe9")", "caf\xC3\xA9"},
      {"bmp", R"("\u6771\u4EAC")", "\xE6\x9D\xB1\xE4\xBA\xAC"},
      {"astral", R"("\U0001F680")", "\xF0\x9F\x9A\x80"},
      {"c0_escapes", R"("\0\a\b\t\n\v\f\r\e")", std::string("\0\a\b\t\n\v\f\r\x1B", 9)},
      {"escaped_tab_blank_slash", "\"\\\t\\ \\/\"", "\t /"},
      {"quote_and_backslash", R"("\"\\")", "\"\\"},
      {"named", R"("\N\_\L\P")", "\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9"},
      {"hex_nul_and_c1", R"("\x00\x80\x7F")", std::string("\0\xC2\x80\x7F", 4)},
      {"non_ascii_raw", "\"gr\xC3\xB6\xC3\x9F" "e\"", "gr\xC3\xB6\xC3\x9F" "e"},
      {"single_doubled_quote", "'Don''t panic: it''s managed'", "Don't panic: it's managed"},
      {"single_backslash_literal", R"('a\nb')", R"(a\nb)"},
      {"empty_double", R"("")", ""},
      {"empty_single", "''", ""},
      {"blanks_kept_on_one_line", "'  lead and trail  '", "  lead and trail  "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = decodeQuoted(row.in);
    // An assertion rather than an expectation, as reading the value of a failed result is
    // undefined. It ends the test, so the rows after a failure do not run.
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, row.want);
  }
}

// The lines of a scalar as the dumper folds them at 80 columns: joined with
// line feeds, the inner lines indented.
TEST(DecodeQuoted, FoldsLines) {
  // In "a  \n    b" the blanks start at offset 1 of the output; the break cuts back to there, adds
  // one blank and skips the indentation, giving "a b". Three breaks in a row hold two empty lines
  // and so give two line feeds, the first break adding nothing. An escaped blank is not cut back,
  // so before a break it stands beside the fold's own blank.
  const Row rows[] = {
      {"break_is_a_blank", "'monitored and recorded\n    by the SOC team'", "monitored and recorded by the SOC team"},
      {"trailing_blanks_dropped", "'a  \n    b'", "a b"},
      {"empty_lines_are_line_feeds", "'Line 1\n\n    Line 2\n\n    '", "Line 1\nLine 2\n"},
      {"two_empty_lines", "'a\n\n\n    b'", "a\n\nb"},
      {"escaped_break_joins", "\"Z\\xFC\\\n    rich\"", "Z\xC3\xBCrich"},
      {"escaped_break_then_escaped_blank", "\"a\\\n    \\ b\"", "a b"},
      {"escaped_break_before_empty_line", "\"a\\\n\n    b\"", "a\nb"},
      {"blank_before_escaped_break_kept", "\"a \\\n    b\"", "a b"},
      {"escaped_blank_before_break_kept", "\"a\\ \n    b\"", "a  b"},
      {"tabs_as_blanks", "'a\t\n\t\tb'", "a b"},
      {"doubled_quote_after_break", "'it\n    ''s'", "it 's"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = decodeQuoted(row.in);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, row.want);
  }
}

TEST(DecodeQuoted, RefusesInvalidEscapes) {
  // The digits must lie inside the quotes: \xF has one left where two are needed. The last two
  // kinds of number parse well but are refused for their value: D800 is a surrogate, and 110000 is
  // one past the highest code point, 10FFFF.
  const Row rows[] = {
      {"unknown_letter", R"("a\qb")", R"(invalid escape in quoted text: "\"a\\qb\"")"},
      {"short_hex", R"("\xF")", R"(invalid escape in quoted text: "\"\\xF\"")"},
      {"non_hex", R"("\u12G4")", R"(invalid escape in quoted text: "\"\\u12G4\"")"},
      {"surrogate", R"("\uD800")", R"(invalid escape in quoted text: "\"\\uD800\"")"},
      {"past_unicode", R"("\U00110000")", R"(invalid escape in quoted text: "\"\\U00110000\"")"},
      {"multi_line_shown_whole", "\"a\n    \\q\"", R"(invalid escape in quoted text: "\"a\n    \\q\"")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = decodeQuoted(row.in);
    ASSERT_FALSE(got.has_value());
    // The whole message is compared, so it also pins that the scalar is shown with its own quotes
    // and that a line break inside it appears as \n, keeping the message on one line.
    EXPECT_EQ(got.error().message, row.want);
  }
}

TEST(ReadScalar, QuotedWholeOrTakenAsWritten) {
  const struct {
    const char* name;
    std::string in;
    // False where '#' belongs to the text, as in keys; then a quoted text followed by '#' is not a
    // whole scalar and stays as written, quotes included.
    bool comments;
    std::string want;
  } rows[] = {
      {"plain_trimmed", " production \r", true, "production"},
      {"plain_comment", " production # default", true, "production"},
      {"plain_tab_comment", " a\t#b", true, "a"},
      {"hash_without_blank_kept", " a#b", true, "a#b"},
      {"only_a_comment", " # nothing", true, ""},
      {"comment_kept_in_keys", "a #b", false, "a #b"},
      {"quoted_then_comment", " 'a #b'  # c", true, "a #b"},
      {"double_quoted_then_comment", " \"Z\\xFCrich\" # c", true, "Z\xC3\xBCrich"},
      {"quoted_then_text_taken_as_written", " 'a' b", true, "'a' b"},
      {"comment_right_after_quote", " 'a'# c", true, "a"},
      {"comment_right_after_double_quote", " \"a\"#", true, "a"},
      {"hash_after_quote_kept_in_keys", "'a'#b", false, "'a'#b"},
      {"lone_quote_kept", " '", true, "'"},
      {"unclosed_kept", " 'abc", true, "'abc"},
      {"mismatched_kept", " \"prod'", true, "\"prod'"},
      {"mismatched_cut_at_comment", " 'abc # x", true, "'abc"},
      {"unclosed_double_not_decoded", " \"a\\qb", true, "\"a\\qb"},
      {"text_after_closing_quote_kept", " 'a'b'", true, "'a'b'"},
      {"escaped_quote_leaves_it_open", " 'a'' # c", true, "'a''"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Must outlive `got`, whose view points into it when decoding changed the text, and into
    // row.in otherwise.
    Texts decoded;
    const auto got = readScalar(row.in, row.comments, decoded);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, row.want);
  }
}

// The closing quote is searched for, not walked to: doubled single quotes
// and runs of backslashes before a double quote must still count.
TEST(ClosingQuote, SkipsEscapedQuotes) {
  constexpr std::size_t npos = std::string_view::npos;
  const struct {
    const char* name;
    std::string_view line;
    // The search starts past the opening quote, and backslashes before this index do not count, so
    // a caller must not start in the middle of a run of them.
    std::size_t from;
    // With `"a\\\"" c` the quote at 5 follows three backslashes, an odd run, and is escaped; the
    // one at 6 follows a quote and closes. Two backslashes escape each other, leaving the quote
    // after them to close.
    std::size_t want;
  } rows[] = {
      {"single", "'ab' c", 1, 3},
      {"single_doubled", "'a''b' c", 1, 5},
      {"single_doubled_at_end", "'a''", 1, npos},
      {"single_backslash_no_escape", R"('a\' b)", 1, 3},
      {"double", R"("ab" c)", 1, 3},
      {"double_escaped", R"("a\"b" c)", 1, 5},
      {"double_escaped_backslash", R"("a\\" c)", 1, 4},
      {"double_three_backslashes", R"("a\\\"" c)", 1, 6},
      {"double_backslash_at_start", R"("\"")", 1, 3},
      {"double_doubled_is_two_quotes", R"("""")", 1, 1},
      {"backslash_before_from_not_counted", R"(\"")", 1, 1},
      {"none", R"("abc)", 1, npos},
      {"single_quote_in_double", R"("a'b")", 1, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The kind of quote comes from the row's first byte; the row that starts with a backslash
    // falls to the double quote, which it is meant to test.
    EXPECT_EQ(closingQuote(row.line, row.line.front() == '\'' ? '\'' : '"', row.from), row.want);
  }
}

}  // namespace
