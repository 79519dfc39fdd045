// Tests of how one text stands in the document: the quoting rules, and the
// plain forms Puppet's YAML reader would take for something else.
#include "scalar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Rows of input and expected answer drive scalar, needsQuote and looksNumeric, with no state
// carried from one test to the next. TextRow tables pin the exact bytes scalar writes, so they
// also show which kind of quoting was chosen. QuoteRow tables pin a yes or no: needsQuote's rows
// go through expectQuoting, looksNumeric's through a loop of their own. A rule changed in one
// matcher can therefore show up in both kinds of table.
struct TextRow {
  const char* name;
  // A std::string rather than a pointer, so that a row can hold a NUL byte when built with an
  // explicit length; a bare literal would end at the first NUL.
  std::string in;
  // Includes the surrounding quotes where scalar adds them, so the empty text is expected as two
  // single quotes.
  std::string want;
};

// The edge table of the quoting rules, with the rows that Puppet's reader
// would misread (YeS, 0x1F, .inf, 12:30) quoted.
TEST(Scalar, QuotesWhatTheReaderWouldTakeForSomethingElse) {
  // An apostrophe matters only in first place or once something else forces quotes: it's stays
  // plain, while a lone apostrophe becomes four, the outer pair around a doubled one. 1e5 stays
  // plain because the float matcher demands a dot, and 1.2.3 because both number matchers stop at
  // the second dot.
  const TextRow rows[] = {
      {"empty", "", "''"},
      {"reserved_yes", "yes", "'yes'"},
      {"reserved_null", "NULL", "'NULL'"},
      {"reserved_tilde", "~", "'~'"},
      {"boolean_in_mixed_case", "YeS", "'YeS'"},
      {"y_stays_plain", "y", "y"},
      {"nil_stays_plain", "nil", "nil"},
      {"tilde_first", "~a", "~a"},
      {"two_tildes", "~~", "~~"},
      {"integer", "123", "'123'"},
      {"signed", "+5", "'+5'"},
      {"leading_dot", ".5", "'.5'"},
      {"hyphen_first", "-5", "'-5'"},
      {"two_dots", "1.2.3", "1.2.3"},
      {"exponent_without_sign", "1e5", "1e5"},
      {"hex", "0x1F", "'0x1F'"},
      {"infinity", ".inf", "'.inf'"},
      {"colon_blank", "a: b", "'a: b'"},
      {"colon_last", "a:", "'a:'"},
      {"colon_inside", "a:b", "a:b"},
      {"base_60", "12:30", "'12:30'"},
      {"url_like", "x:/y", "x:/y"},
      {"hash_after_blank", "a #b", "'a #b'"},
      {"hash_inside", "a#b", "a#b"},
      {"hash_first", "#a", "'#a'"},
      {"apostrophe_inside", "it's", "it's"},
      {"apostrophe_first", "'x", "'''x'"},
      {"apostrophe_alone", "'", "''''"},
      {"apostrophe_doubled_when_quoted", "a'b: c", "'a''b: c'"},
      {"dollar_first", "$x", "$x"},
      {"equals_first", "=x", "=x"},
      {"hyphen_x", "-x", "'-x'"},
      {"question_first", "?x", "'?x'"},
      {"bracket_first", "[x", "'[x'"},
      {"backslash_and_double_quote_copied", "\\\"x\": y", "'\\\"x\": y'"},
  };
  for (const auto& row : rows) {
    // Lives for one pass of the loop, so a failure carries the name of its own row.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(scalar(row.in), row.want);
  }
}

struct QuoteRow {
  const char* name;
  std::string in;
  // The expected answer of whichever function the table is run against: needsQuote or
  // looksNumeric.
  bool want;
};

void expectQuoting(const std::vector<QuoteRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // EXPECT rather than ASSERT, so the rows after a failing one still run.
    EXPECT_EQ(needsQuote(row.in), row.want) << row.in;
  }
}

// Folding fills a buffer of five letters. The letter o and the ligature give o, f, f and match
// off; null and the ligature would need six places and are refused. The ligature alone fails
// earlier, since its first byte begins no keyword.
TEST(NeedsQuote, ReservedWordsInAnyCaseAndFolding) {
  expectQuoting({
      {"true_mixed", "TRue", true},
      {"off_mixed", "oFF", true},
      {"null_mixed", "nULL", true},
      {"no_mixed", "nO", true},
      {"on_mixed", "oN", true},
      {"false_mixed", "fALSE", true},
      {"long_s_folds_to_s", "ye\xC5\xBF", true},
      {"ff_ligature_folds_to_ff", "o\xEF\xAC\x80", true},
      {"ff_ligature_alone", "\xEF\xAC\x80", false},
      {"ff_ligature_past_five_letters", "null\xEF\xAC\x80", false},
      {"fullwidth_not_folded", "\xEF\xBD\x99\xEF\xBD\x85\xEF\xBD\x93", false},
      {"n_stays_plain", "N", false},
      {"longer_word", "yesterday", false},
      {"prefix_of_word", "tru", false},
      {"word_inside", "nulls", false},
  });
}

// Near misses matter as much as hits. 1:60 fails because the first digit of a two-digit group may
// not exceed 5, 1.5e5 because an exponent needs a sign, and the zone +12345 because it has more
// than four digits. 0x_ counts as an integer, since a separator alone satisfies the run after the
// prefix.
TEST(NeedsQuote, NumbersDatesAndSymbolsPsychResolves) {
  expectQuoting({
      {"binary", "0b101", true},
      {"octal_with_leading_zero", "017", true},
      {"zero_underscore", "0_", true},
      {"hex_separator_only", "0x_", true},
      {"underscore_separator", "1_000", true},
      {"comma_separator", "1,000", true},
      {"loose_decimal_double_underscore", "1__0", true},
      {"loose_decimal_trailing_underscore", "1_", true},
      {"loose_decimal_trailing_comma", "1,", true},
      {"float_with_exponent", "1.0e+5", true},
      {"float_exponent_without_digits_before", ".e+5", true},
      {"plus_infinity", "+.inf", true},
      {"nan_any_case", ".NaN", true},
      {"base_60_three_groups", "1:2:3", true},
      {"base_60_signed", "+1:30", true},
      {"base_60_float", "1:2:3.5", true},
      {"base_60_four_groups", "1:2:3:4", true},
      {"symbol", ":a", true},
      {"symbol_with_colons", "::ntp", true},
      {"date", "2024-01-02", true},
      {"date_short", "2024-1-2", true},
      {"time", "2024-01-02 10:00:00", true},
      {"time_t_zulu_fraction", "2024-01-02T10:00:00.5Z", true},
      {"time_zone_offset", "2024-01-02 10:00:00 +01:00", true},
      {"time_compact_zone", "2024-01-02 10:00:00+0100", true},
      {"octal_o_prefix_plain", "0o17", false},
      {"upper_hex_prefix_plain", "0X1F", false},
      {"upper_binary_prefix_plain", "0B1", false},
      {"exponent_without_dot_plain", "1.5e5", false},
      {"base_60_group_over_59_plain", "1:60", false},
      {"base_60_letters_plain", "1:a", false},
      {"lone_dot_plain", ".", false},
      {"plus_dot_plain", "+.", false},
      {"plus_word_plain", "+inf", false},
      {"infinity_word_plain", ".infinity", false},
      {"date_with_slashes_plain", "2024/01/02", false},
      {"date_with_suffix_plain", "2024-01-02x", false},
      {"time_without_seconds_plain", "2024-01-02 10:00", false},
      {"zone_name_plain", "2024-01-02 10:00:00 EST", false},
      {"zone_too_long_plain", "2024-01-02 10:00:00 +12345", false},
      {"zone_minutes_one_digit_plain", "2024-01-02T10:00:00+01:0", false},
      {"separator_first_plain", "_1", false},
  });
}

TEST(NeedsQuote, WhiteSpaceAndLineBreaks) {
  // Some literals are split in two because a hex escape swallows following hex digits: \x80
  // directly before the letter a would be read as one longer escape. The NUL row expects false, as
  // needsQuote does not look for such controls; scalar tests for them before it asks needsQuote.
  expectQuoting({
      {"blanks_only", "   ", true},
      {"leading_blank", " a", true},
      {"trailing_carriage_return", "a\r", true},
      {"trailing_no_break_space", "a\xC2\xA0", true},
      {"leading_ideographic_space", "\xE3\x80\x80" "a", true},
      {"tab_inside", "a\tb", true},
      {"line_feed_inside", "a\nb", true},
      {"colon_then_tab", "a:\tb", true},
      // Any YAML line break inside a plain scalar could start a new key.
      {"carriage_return_inside", "x\rclasses:\r- evil", true},
      {"next_line_inside", "a\xC2\x85" "b", true},
      {"line_separator_inside", "a\xE2\x80\xA8" "b", true},
      {"paragraph_separator_inside", "a\xE2\x80\xA9" "b", true},
      {"no_break_space_inside", "a\xC2\xA0" "b", false},
      {"non_ascii_inside", "caf\xC3\xA9", false},
      {"byte_order_mark_first", "\xEF\xBB\xBF" "a", false},
      {"invalid_utf8", "\xFF\xFE", false},
      {"control_byte_inside", std::string("a\0b", 3), false},
      {"colon_then_no_break_space", "a:\xC2\xA0" "b", false},
  });
}

TEST(Scalar, CopiesEverythingButSingleQuotesBetweenTheQuotes) {
  // The tab and the trailing blank each force quotes. The backslash is copied singly, since it
  // escapes nothing inside single quotes.
  EXPECT_EQ(scalar("a\tb'c\\ "), "'a\tb''c\\ '");
  EXPECT_EQ(scalar(" \xC2\xA0"), "' \xC2\xA0'");
  // Each of the two quotes is doubled, making four, and the outer pair makes six.
  EXPECT_EQ(scalar("''"), "''''''");
}

TEST(Scalar, DoubleQuotesWhatSingleQuotesCannotCarry) {
  // Raw literals show the escapes as they stand in the output. A C1 control is written from its
  // second byte, so C2 9F becomes \x9F. The trailing 0x01 in two rows is what forces double
  // quotes; without it, the tab row would be single-quoted.
  const TextRow rows[] = {
      {"line_feed", "Line 1\n\n  Line 2", R"("Line 1\n\n  Line 2")"},
      {"carriage_return", "a\rb", R"("a\rb")"},
      {"trailing_carriage_return", "a\r", R"("a\r")"},
      {"next_line", "a\xC2\x85" "b", R"("a\Nb")"},
      {"line_and_paragraph_separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")"},
      {"c0_controls_upper_hex", std::string("\0\x01\x1B\x1F", 4), R"("\x00\x01\x1B\x1F")"},
      {"delete_and_c1", "\x7F\xC2\x80\xC2\x9F", R"("\x7F\x80\x9F")"},
      {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF", R"("\uFFFE\uFFFF")"},
      {"escapes_inside", "\t\\\"'\x01", R"("\t\\\"'\x01")"},
      {"other_characters_as_they_are", "\xC3\xA9\xC2\xA0\xF0\x9F\x9A\x80\xEF\xBB\xBF\x01", "\"\xC3\xA9\xC2\xA0\xF0\x9F\x9A\x80\xEF\xBB\xBF\\x01\""},
      {"would_be_a_keyword", "yes\n", R"("yes\n")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(scalar(row.in), row.want);
  }
}

TEST(Scalar, KeepsSingleQuotesForTabsAndEdgeSpace) {
  // C2 leads both U+0085 and the no-break space, so it triggers the closer looks, but it counts
  // only with a matching second byte. Alone at the end or before an A it matches nothing and the
  // text stays plain.
  const TextRow rows[] = {
      {"tab", "a\tb", "'a\tb'"},
      {"no_break_space_at_end", "a\xC2\xA0", "'a\xC2\xA0'"},
      {"lone_c2_byte", "a\xC2", "a\xC2"},
      {"c2_before_ascii", "\xC2" "A", "\xC2" "A"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(scalar(row.in), row.want);
  }
}

TEST(LooksNumeric, DecimalNumbersOnly) {
  // Stricter than needsQuote: 1_000 is false here yet still gets quoted, through the integer
  // matcher. One sign is removed at most, so +-1 leaves a hyphen that is refused, and a dot
  // without any digit is no number.
  const QuoteRow rows[] = {
      {"digit", "1", true},         {"leading_zeros", "007", true}, {"trailing_dot", "1.", true},
      {"leading_dot", ".5", true},  {"plus", "+1", true},           {"minus_dot", "-.5", true},
      {"plus_zeros_dot", "+007.", true},
      {"empty", "", false},         {"plus_alone", "+", false},     {"minus_alone", "-", false},
      {"dot_alone", ".", false},    {"plus_dot", "+.", false},      {"two_dots", "1.2.3", false},
      {"exponent", "1e5", false},   {"hex", "0x10", false},         {"underscore", "1_000", false},
      {"comma", "1,000", false},    {"two_minus", "--1", false},    {"plus_minus", "+-1", false},
      {"blank_inside", "1 0", false}, {"trailing_blank", "1 ", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(looksNumeric(row.in), row.want);
  }
}

}  // namespace
