// The settings of a run. Every value is taken exactly as written: a blank or
// a sign around a number is refused rather than guessed at.
#include "settings.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "text.h"  // quoteText

namespace {

constexpr std::string_view kDefaultBaseURL = "http://cobbler.cobbler.svc.cluster.local";
constexpr unsigned kLongestTimeLimit = 600;

// The value of `name`, "" when unset.
std::string_view lookup(const EnvLookup& env, const char* name) {
  const char* value = env(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

Result<Settings> readSettings(const EnvLookup& env) {
  Settings settings;
  const std::string_view url = lookup(env, "VARNOK_URL");
  settings.baseURL = url.empty() ? kDefaultBaseURL : url;

  if (const std::string_view data = lookup(env, "VARNOK_DATA"); !data.empty()) {
    if (data != "text" && data != "yaml") return fail("VARNOK_DATA must be \"text\" or \"yaml\": " + quoteText(data));
    settings.yaml = data == "yaml";
  }

  if (const std::string_view timeout = lookup(env, "VARNOK_TIMEOUT"); !timeout.empty()) {
    // Digits alone: from_chars takes no sign or blank into an unsigned, and
    // stops at the first byte that is no digit.
    unsigned seconds = 0;
    const char* end = timeout.data() + timeout.size();
    const auto [next, error] = std::from_chars(timeout.data(), end, seconds);
    if (error != std::errc() || next != end || seconds < 1 || seconds > kLongestTimeLimit) {
      return fail("VARNOK_TIMEOUT must be a whole number of seconds from 1 to 600: " + quoteText(timeout));
    }
    settings.timeLimit = std::chrono::seconds(seconds);
  }

  if (const std::string_view rule = lookup(env, "VARNOK_ENVIRONMENT"); !rule.empty()) {
    if (rule != "server" && rule != "agent") {
      return fail("VARNOK_ENVIRONMENT must be \"server\" or \"agent\": " + quoteText(rule));
    }
    settings.environment = rule == "agent" ? EnvironmentRule::Agent : EnvironmentRule::Server;
  }
  return settings;
}
