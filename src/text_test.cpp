#include "text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
  const char* name;
  std::string in;
  std::string want;
};

TEST(Trim, RemovesExactlyTheListedWhiteSpace) {
  const Row rows[] = {
      {"empty", "", ""},
      {"ascii", "\t\n\v\f\r x y \r\n", "x y"},
      {"only_space", " \t\xC2\xA0\xE3\x80\x80", ""},
      {"nel_nbsp", "\xC2\x85" "a\xC2\xA0", "a"},
      {"ogham_and_en_quad", "\xE1\x9A\x80" "a\xE2\x80\x80", "a"},
      {"hair_space_to_ideographic", "\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F" "a\xE3\x80\x80", "a"},
      // た (U+305F) and ↟ (U+219F) each share two of U+205F's three bytes.
      {"sharing_bytes_with_a_space_kept", "\xE3\x81\x9F" "a\xE2\x86\x9F", "\xE3\x81\x9F" "a\xE2\x86\x9F"},
      {"zero_width_space_kept", "\xE2\x80\x8B" "a\xE2\x80\x8B", "\xE2\x80\x8B" "a\xE2\x80\x8B"},
      {"bom_kept", "\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},
      {"lone_byte_kept", "\xA0" "a\xC2", "\xA0" "a\xC2"},
      {"inside_kept", "a \xC2\xA0 b", "a \xC2\xA0 b"},
      {"nul_kept", std::string("\0a\0", 3), std::string("\0a\0", 3)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trim(row.in), row.want);
  }
}

TEST(QuoteText, EscapesLikeADoubleQuotedLiteral) {
  const Row rows[] = {
      {"empty", "", R"("")"},
      {"plain", "web01.example.com", R"("web01.example.com")"},
      {"quote_backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"named_controls", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other_controls", std::string("\0\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"printable_non_ascii", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"nbsp_and_nel", "\xC2\xA0\xC2\x85", R"("\u00a0\u0085")"},
      {"bom_and_soft_hyphen", "\xEF\xBB\xBF\xC2\xAD", R"("\ufeff\u00ad")"},
      {"astral_unprintable", "\xF3\xA0\x80\x81", R"("\U000e0001")"},
      {"invalid_bytes", "\xFF\xC3(", R"("\xff\xc3(")"},
      {"truncated_sequence", "\xE2\x82", R"("\xe2\x82")"},
      {"surrogate", "\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"overlong", "\xC0\xAF", R"("\xc0\xaf")"},
      {"at_the_limit_whole", std::string(1024, 'a'), "\"" + std::string(1024, 'a') + "\""},
      {"past_the_limit_cut", std::string(1024, 'a') + "\n", "\"" + std::string(1024, 'a') + "\"..."},
      {"cut_inside_a_character", std::string(1023, 'a') + "\xC3\xA9", "\"" + std::string(1023, 'a') + "\\xc3\"..."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(quoteText(row.in), row.want);
  }
}

// As quoteText, without quotes, and `"` and `\` as they are.
TEST(ShowText, EscapesControlsAndCuts) {
  const Row rows[] = {
      {"url", "http://u:***@h:8080/p", "http://u:***@h:8080/p"},
      {"quote_and_backslash_kept", R"(a"b\c)", R"(a"b\c)"},
      {"line_feed_and_cr", "a\nb\r", R"(a\nb\r)"},
      {"escape_and_nul", std::string("\x1b[2K\0", 5), R"(\x1b[2K\x00)"},
      {"unprintable_and_invalid", "\xC2\xA0\xE2\x80\xA8\xFF", R"(\u00a0\u2028\xff)"},
      {"at_the_limit_whole", std::string(1024, 'a'), std::string(1024, 'a')},
      {"past_the_limit_cut", std::string(1024, 'a') + "\n", std::string(1024, 'a') + "..."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(showText(row.in), row.want);
  }
}

TEST(HoldsSpaceOrControl, FindsWhiteSpaceAndControls) {
  const struct {
    const char* name;
    std::string in;
    bool want;
  } rows[] = {
      {"url", "https://u:p@cobbler.example.com:8443/a/b~c", false},
      {"non_ascii_letters", "http://b\xC3\xBC" "cher.example", false},
      {"empty", "", false},
      {"blank", "http://h/a b", true},
      {"final_carriage_return", "http://h\r", true},
      {"line_feed", "http://h/a\nb", true},
      {"tab", "\thttp://h", true},
      {"escape", "http://h/\x1b[31m", true},
      {"delete", "http://h/\x7f", true},
      {"no_break_space", "http://h/\xC2\xA0", true},
      {"c1_control", "http://h/\xC2\x9B", true},
      {"ideographic_space", "http://h/\xE3\x80\x80", true},
      {"line_separator", "http://h/\xE2\x80\xA8", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(holdsSpaceOrControl(row.in), row.want);
  }
}

}  // namespace
