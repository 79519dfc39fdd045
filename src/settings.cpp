// The settings of a run. Every value is taken exactly as written: a blank or
// a sign around a number is refused rather than guessed at.
#include "settings.h"

#include <algorithm>
#include <string_view>

#include "text.h"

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
    // Digits alone; the count stops just past the bound, so no length of
    // digits can overflow it.
    unsigned seconds = 0;
    bool digits = true;
    for (const char c : timeout) {
      digits = digits && isAsciiDigit(c);
      if (digits) seconds = std::min(seconds * 10 + static_cast<unsigned>(c - '0'), kLongestTimeLimit + 1);
    }
    if (!digits || seconds < 1 || seconds > kLongestTimeLimit) {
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
  if (const std::string_view cache = lookup(env, "VARNOK_CACHE"); !cache.empty()) {
    if (!cache.starts_with('/')) return fail("VARNOK_CACHE must be an absolute path: " + quoteText(cache));
    // A final "/" or "." would have the open follow a link that names the
    // directory: it is opened by its own name.
    std::string_view directory = cache;
    while (directory.ends_with('/')) directory.remove_suffix(1);
    if (directory.empty()) return fail("VARNOK_CACHE must not be the root directory: " + quoteText(cache));
    if (const std::string_view last = directory.substr(directory.rfind('/') + 1); last == "." || last == "..") {
      return fail("VARNOK_CACHE must end in the directory's own name, not \".\" or \"..\": " + quoteText(cache));
    }
    settings.cacheDirectory = cache;
  }
  return settings;
}
