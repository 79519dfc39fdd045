// The operator's settings, read from the environment once per run and
// checked before any request, so that a typo costs no traffic.
#pragma once

#include <chrono>
#include <string>

#include "error.h"
#include "proxy.h"
#include "render.h"

struct Settings {
  std::string baseURL;                                    // VARNOK_URL, or the built-in default
  bool yaml = false;                                      // VARNOK_DATA=yaml
  std::chrono::seconds timeLimit{10};                     // VARNOK_TIMEOUT
  EnvironmentRule environment = EnvironmentRule::Server;  // VARNOK_ENVIRONMENT
  std::string cacheDirectory;                             // VARNOK_CACHE, empty for none
};

// The settings as `env` holds them; an unset or empty variable means its
// default. Of VARNOK_CACHE only what no directory could make right is
// judged here; Cache::open judges the directory. Errors, VALUE quoted as
// quoteText quotes it:
// "VARNOK_DATA must be "text" or "yaml": VALUE",
// "VARNOK_TIMEOUT must be a whole number of seconds from 1 to 600: VALUE",
// "VARNOK_ENVIRONMENT must be "server" or "agent": VALUE",
// "VARNOK_CACHE must be an absolute path: VALUE",
// "VARNOK_CACHE must not be the root directory: VALUE",
// "VARNOK_CACHE must end in the directory's own name, not "." or "..": VALUE".
[[nodiscard]] Result<Settings> readSettings(const EnvLookup& env);
