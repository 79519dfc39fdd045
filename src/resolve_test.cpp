// Tests of scalar typing: every row checked against PyYAML's safe loader,
// which the classification server writes for.
#include "resolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The value as the rows write it: "null", "bool true", "int 90",
// "float 1.5", "text abc", or the error message.
std::string show(const Result<Value>& r) {
  // A failed result has no kind to switch on, so the error must be handled first.
  if (!r) return r.error().message;
  switch (r->kind) {
    // The written text is left out, so "", "~" and "Null" all show the same.
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return r->boolean ? "bool true" : "bool false";
    // Shows the parsed number, not its spelling: "0x1F" gives "int 31".
    case Value::Kind::Int: return "int " + std::to_string(r->integer);
    // Goes through formatFloat, so a fault there would fail these rows too; whole numbers carry a
    // dot, as in "float 1.0".
    case Value::Kind::Float: return "float " + formatFloat(r->real);
    // Appended raw, so blanks and line feeds kept at the end of a text count in the comparison.
    case Value::Kind::Text: return "text " + r->text;
    // Lists and maps only; the resolvers under test return scalars or errors.
    default: return "collection";
  }
}

struct Row {
  const char* name;
  std::string in;
  // Spelled as show() spells it; an error is the bare message without a prefix.
  std::string want;
};

TEST(ResolvePlain, TypesAsYAML11) {
  // Base 60 folds from the left: 190:20:30 is (190 * 60 + 20) * 60 + 30 = 685230. A leading 0
  // means octal, so 017 is 15 while 08 and 08:30 fit no pattern and stay text. "0b_" does fit the
  // integer pattern, but dropping the underscore leaves no digits, hence an error instead of text.
  // The magnitude 9223372036854775808 is accepted only with a minus. A tiny exponent sinks to
  // zero, a huge one becomes infinite and is refused.
  const Row rows[] = {
      {"empty_is_null", "", "null"},
      {"tilde", "~", "null"},
      {"null_spellings", "Null", "null"},
      {"null_mixed_case_text", "nULL", "text nULL"},
      {"yes", "yes", "bool true"},
      {"YES", "YES", "bool true"},
      {"yEs_text", "yEs", "text yEs"},
      {"No", "No", "bool false"},
      {"ON", "ON", "bool true"},
      {"off", "off", "bool false"},
      {"False", "False", "bool false"},
      {"y_text", "y", "text y"},
      {"n_text", "n", "text n"},
      {"zero", "0", "int 0"},
      {"minus_zero", "-0", "int 0"},
      {"plus", "+12", "int 12"},
      {"underscores", "1_000", "int 1000"},
      {"doubled_underscores", "1__0", "int 10"},
      {"hex", "0x1F", "int 31"},
      {"hex_underscore", "0x_1f", "int 31"},
      {"octal", "017", "int 15"},
      {"not_octal_text", "08", "text 08"},
      {"0o_text", "0o17", "text 0o17"},
      {"binary", "0b101", "int 5"},
      {"binary_without_digits", "0b_", "integer out of range: \"0b_\""},
      {"sexagesimal", "1:30", "int 90"},
      {"sexagesimal_negative", "-1:30", "int -90"},
      {"sexagesimal_three", "190:20:30", "int 685230"},
      {"sexagesimal_leading_zero_text", "08:30", "text 08:30"},
      {"sexagesimal_60_text", "1:60", "text 1:60"},
      {"int64_max", "9223372036854775807", "int 9223372036854775807"},
      {"int64_min", "-9223372036854775808", "int -9223372036854775808"},
      {"past_int64", "9223372036854775808", "integer out of range: \"9223372036854775808\""},
      {"hex_past_int64", "0x8000000000000000", "integer out of range: \"0x8000000000000000\""},
      {"float", "1.5", "float 1.5"},
      {"float_trailing_dot", "1.", "float 1.0"},
      {"float_exponent", "-1.5e+3", "float -1500.0"},
      {"float_underscore", "0.1_5", "float 0.15"},
      {"exponent_without_sign_text", "1.5e3", "text 1.5e3"},
      {"exponent_without_dot_text", "1e3", "text 1e3"},
      {"leading_dot", ".5", "float 0.5"},
      {"signed_leading_dot_text", "-.5", "text -.5"},
      {"sexagesimal_float", "1:30.5", "float 90.5"},
      {"underflow_is_zero", "1.0e-400", "float 0.0"},
      {"overflow_refused", "1.0e+400", "infinite or NaN number: \"1.0e+400\""},
      {"inf_refused", "-.Inf", "infinite or NaN number: \"-.Inf\""},
      {"nan_refused", ".NaN", "infinite or NaN number: \".NaN\""},
      {"date_text", "2024-01-02", "text 2024-01-02"},
      {"timestamp_text", "2024-01-02 10:00:00", "text 2024-01-02 10:00:00"},
      {"merge_refused", "<<", "unsupported merge key or value indicator: \"<<\""},
      {"value_refused", "=", "unsupported merge key or value indicator: \"=\""},
      {"dot_underscore_text", "._", "text ._"},
      {"two_dots_text", "1.2.3", "text 1.2.3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The empty row also guards an order: the null check must come before resolvePlain looks at
    // the first character.
    EXPECT_EQ(show(resolvePlain(row.in)), row.want);
  }
}

TEST(ResolveTagged, ReadsTheTextAsTheTagSays) {
  struct TagRow {
    const char* name;
    // Given in full or as "!"; the messages in want show the short form, such as "!!int".
    std::string tag;
    std::string in;
    std::string want;
  };
  // resolveTagged strips this prefix and compares the rest; apart from "!", a tag without it is
  // unsupported.
  const std::string core = "tag:yaml.org,2002:";
  // With "!", one final feed is set aside before typing: "8080\n" is the integer, but "8080\n\n"
  // leaves "8080\n", which is text, and gets both feeds back. Numbers lose space at the end only,
  // so " 12" is a misfit. A misfit quotes the whole input, whereas the infinity error quotes
  // ".inf" after the feed is cut. Timestamps are checked for form, not for the calendar:
  // 2024-13-45 passes, while 2024-1-2 needs a time after it to be allowed single digits.
  const TagRow rows[] = {
      {"str_keeps_number", core + "str", "8080", "text 8080"},
      // `!` types as a plain scalar would be typed, and PyYAML's `$` takes
      // one final line feed: its constructors read past it, but for a boolean.
      {"non_specific_bool", "!", "yes", "bool true"},
      {"non_specific_empty_null", "!", "", "null"},
      {"non_specific_text", "!", "abc", "text abc"},
      {"non_specific_int_before_feed", "!", "8080\n", "int 8080"},
      {"non_specific_null_before_feed", "!", "null\n", "null"},
      {"non_specific_date_before_feed", "!", "2024-01-02\n", "text 2024-01-02"},
      {"non_specific_bool_before_feed", "!", "yes\n", "! cannot read \"yes\\n\""},
      {"non_specific_lone_feed_text", "!", "\n", "text \n"},
      {"non_specific_two_feeds_text", "!", "8080\n\n", "text 8080\n\n"},
      {"non_specific_blank_after_text", "!", "8080 ", "text 8080 "},
      {"non_specific_merge_refused", "!", "<<\n", "unsupported merge key or value indicator: \"<<\""},
      {"int", core + "int", "0x10", "int 16"},
      {"int_misfit", core + "int", "1.5", "!!int cannot read \"1.5\""},
      {"int_before_blanks_and_feeds", core + "int", "0x1F \t\r\n", "int 31"},
      {"int_after_a_blank_refused", core + "int", " 12", "!!int cannot read \" 12\""},
      {"int_empty_refused", core + "int", "", "!!int cannot read \"\""},
      {"float_before_a_feed", core + "float", "1:30.5\n", "float 90.5"},
      {"infinite_float_before_a_feed", core + "float", ".inf\n", "infinite or NaN number: \".inf\""},
      {"float_of_integer", core + "float", "1", "float 1.0"},
      {"float_of_exponent", core + "float", "1e3", "float 1000.0"},
      {"float_misfit", core + "float", "abc", "!!float cannot read \"abc\""},
      {"float_of_signed_leading_dot", core + "float", "-.5", "float -0.5"},
      {"float_of_underscores_only_refused", core + "float", "_._", "!!float cannot read \"_._\""},
      {"float_of_base_60_without_digits_refused", core + "float", "_:30", "!!float cannot read \"_:30\""},
      {"bool_any_case", core + "bool", "tRuE", "bool true"},
      {"bool_misfit", core + "bool", "y", "!!bool cannot read \"y\""},
      {"null_whatever_written", core + "null", "anything", "null"},
      {"map_on_scalar", core + "map", "a", "!!map on a scalar: \"a\""},
      {"binary_refused", core + "binary", "aGk=", "unsupported tag \"!!binary\""},
      {"date_as_text", core + "timestamp", "2024-01-02", "text 2024-01-02"},
      {"time_as_text", core + "timestamp", "2024-1-2 10:00:00.5 +01:00", "text 2024-1-2 10:00:00.5 +01:00"},
      {"timestamp_misfit", core + "timestamp", "2024-1-2", "!!timestamp cannot read \"2024-1-2\""},
      {"date_before_a_feed", core + "timestamp", "2024-01-02\n", "text 2024-01-02"},
      {"bool_before_a_feed_refused", core + "bool", "yes\n", "!!bool cannot read \"yes\\n\""},
      {"impossible_date_as_text", core + "timestamp", "2024-13-45", "text 2024-13-45"},
      {"local_tag_refused", "!local", "x", "unsupported tag \"!local\""},
      {"python_tag_refused", "tag:yaml.org,2002:python/name:os.system", "", "unsupported tag \"!!python/name:os.system\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(show(resolveTagged(row.tag, row.in)), row.want);
  }
}

TEST(FormatFloat, WritesWhatRubyReadsAsTheSameFloat) {
  // A number without a dot gets ".0" before its exponent, or at the end if it has none: 1e20 is
  // first "1e+20", then "1.0e+20", and 100 becomes "100.0". 1.5e300 has its dot already. The row
  // for -0.0 checks that the sign of zero is kept, and 5e-324 is the smallest positive double.
  const struct {
    double in;
    const char* want;
  } rows[] = {{1.5, "1.5"},     {100.0, "100.0"},       {1e20, "1.0e+20"}, {1e-7, "1.0e-07"},
              {-0.0, "-0.0"},   {0.1, "0.1"},           {1.5e300, "1.5e+300"},
              {5e-324, "5.0e-324"}, {123456789012.0, "123456789012.0"}};
  for (const auto& row : rows) {
    // The rows have no name, so the expected text labels a failure.
    SCOPED_TRACE(row.want);
    // Compares spelling, not value: "1e+20" would be the same number and still fail.
    EXPECT_EQ(formatFloat(row.in), row.want);
  }
}

}  // namespace
