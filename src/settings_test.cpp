// Tests of the settings over a fake environment: defaults, accepted values
// and the exact refusals.
#include "settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Env = std::map<std::string, std::string>;

// Runs readSettings over a map instead of the process environment. A name absent from the map
// gives nullptr and a name mapped to "" gives an empty string, so a test can tell unset from
// empty. The pointers reach into `vars`, which only has to live through the call: Settings keeps
// its texts in strings of its own.
Result<Settings> readFrom(const Env& vars) {
  return readSettings([&](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  });
}

TEST(ReadSettings, UnsetAndEmptyMeanTheDefaults) {
  // The empty map takes the nullptr branch of lookup, this one the other; both must come out as an
  // empty view and leave the defaults in place.
  const Env everyEmpty = {{"VARNOK_URL", ""}, {"VARNOK_DATA", ""}, {"VARNOK_TIMEOUT", ""}, {"VARNOK_ENVIRONMENT", ""}};
  for (const Env& env : {Env{}, everyEmpty}) {
    // The size, 0 or 4, tells in a failure which of the two environments was read.
    SCOPED_TRACE(env.size());
    const auto settings = readFrom(env);
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    EXPECT_EQ(settings->baseURL, "http://cobbler.cobbler.svc.cluster.local");
    EXPECT_FALSE(settings->yaml);
    EXPECT_EQ(settings->timeLimit, std::chrono::seconds(10));
    EXPECT_EQ(settings->environment, EnvironmentRule::Server);
  }
}

TEST(ReadSettings, TakesEachValueAsWritten) {
  // The blanks around the URL and its final slash would show any trimming.
  const auto settings = readFrom({{"VARNOK_URL", " http://c:8080/x/ "},
                                  {"VARNOK_DATA", "yaml"},
                                  {"VARNOK_TIMEOUT", "60"},
                                  {"VARNOK_ENVIRONMENT", "agent"}});
  ASSERT_TRUE(settings.has_value()) << settings.error().message;
  EXPECT_EQ(settings->baseURL, " http://c:8080/x/ ");  // judged by the fetch
  EXPECT_TRUE(settings->yaml);
  EXPECT_EQ(settings->timeLimit, std::chrono::seconds(60));
  EXPECT_EQ(settings->environment, EnvironmentRule::Agent);
}

TEST(ReadSettings, AcceptsTheTimeLimitsFromOneTo600Seconds) {
  // Both bounds are in, and leading zeros neither mean octal nor count towards a length limit:
  // "060" runs 0, 6, 60, and the 25-digit row stays at 0 until its last digit makes it 1.
  const struct {
    const char* value;
    long seconds;
  } rows[] = {{"1", 1}, {"10", 10}, {"15", 15}, {"600", 600}, {"060", 60}, {"0000000000000000000000001", 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    const auto settings = readFrom({{"VARNOK_TIMEOUT", row.value}});
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    EXPECT_EQ(settings->timeLimit, std::chrono::seconds(row.seconds));
  }
}

TEST(ReadSettings, AcceptsBothEnvironmentRules) {
  // "server" is the default too, so this shows only that the word is accepted; the next line shows
  // that a value changes the rule.
  EXPECT_EQ(readFrom({{"VARNOK_ENVIRONMENT", "server"}})->environment, EnvironmentRule::Server);
  EXPECT_EQ(readFrom({{"VARNOK_ENVIRONMENT", "agent"}})->environment, EnvironmentRule::Agent);
}

TEST(ReadSettings, RefusesOtherValuesNamingSettingAndValue) {
  const std::string timeout = "VARNOK_TIMEOUT must be a whole number of seconds from 1 to 600: ";
  const std::string environment = "VARNOK_ENVIRONMENT must be \"server\" or \"agent\": ";
  // Two checks share the timeout message. "601" fails the range, as does the long row of nines,
  // whose count goes 9, 99, 601 and then stays at 601. "30s" and "1e2" leave a count within the
  // range (30 and 1) and fail only because a character is no digit.
  const struct {
    const char* name;
    Env env;
    std::string want;
  } rows[] = {
      {"data_case", {{"VARNOK_DATA", "YAML"}}, "VARNOK_DATA must be \"text\" or \"yaml\": \"YAML\""},
      {"timeout_zero", {{"VARNOK_TIMEOUT", "0"}}, timeout + "\"0\""},
      {"timeout_past_600", {{"VARNOK_TIMEOUT", "601"}}, timeout + "\"601\""},
      {"timeout_past_every_integer", {{"VARNOK_TIMEOUT", "99999999999999999999999"}},
       timeout + "\"99999999999999999999999\""},
      {"timeout_negative", {{"VARNOK_TIMEOUT", "-5"}}, timeout + "\"-5\""},
      {"timeout_plus_sign", {{"VARNOK_TIMEOUT", "+5"}}, timeout + "\"+5\""},
      {"timeout_fraction", {{"VARNOK_TIMEOUT", "1.5"}}, timeout + "\"1.5\""},
      {"timeout_unit", {{"VARNOK_TIMEOUT", "30s"}}, timeout + "\"30s\""},
      {"timeout_leading_blank", {{"VARNOK_TIMEOUT", " 30"}}, timeout + "\" 30\""},
      {"timeout_trailing_line_feed", {{"VARNOK_TIMEOUT", "30\n"}}, timeout + "\"30\\n\""},
      {"timeout_hexadecimal", {{"VARNOK_TIMEOUT", "0x1e"}}, timeout + "\"0x1e\""},
      {"timeout_exponent", {{"VARNOK_TIMEOUT", "1e2"}}, timeout + "\"1e2\""},
      {"timeout_word", {{"VARNOK_TIMEOUT", "never"}}, timeout + "\"never\""},
      {"environment_case", {{"VARNOK_ENVIRONMENT", "Agent"}}, environment + "\"Agent\""},
      {"environment_name", {{"VARNOK_ENVIRONMENT", "production"}}, environment + "\"production\""},
      {"environment_trailing_blank", {{"VARNOK_ENVIRONMENT", "agent "}}, environment + "\"agent \""},
      {"environment_escape", {{"VARNOK_ENVIRONMENT", "\x1b[2Jagent"}}, environment + "\"\\x1b[2Jagent\""},
      {"environment_long", {{"VARNOK_ENVIRONMENT", std::string(2000, 'a')}},
       environment + "\"" + std::string(1024, 'a') + "\"..."},
      // The first refused setting is the one named.
      {"data_before_timeout", {{"VARNOK_DATA", "json"}, {"VARNOK_TIMEOUT", "0"}},
       "VARNOK_DATA must be \"text\" or \"yaml\": \"json\""},
      {"timeout_before_environment", {{"VARNOK_TIMEOUT", "0"}, {"VARNOK_ENVIRONMENT", "x"}}, timeout + "\"0\""},
  };
  for (const auto& row : rows) {
    // Named rows, since some values hold control characters or run to 2000 bytes.
    SCOPED_TRACE(row.name);
    const auto settings = readFrom(row.env);
    ASSERT_FALSE(settings.has_value());
    // Compared whole, so the wording, the escapes and the cut after 1024 bytes, with the dots
    // outside the closing quote, are all fixed here.
    EXPECT_EQ(settings.error().message, row.want);
  }
}

}  // namespace
