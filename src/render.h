// The writer: turns a cobblerNode into the text of the ENC document that
// Puppet reads. Cannot fail.
#pragma once

#include <string>
#include <string_view>

#include "parse.h"

// The whole document: classes, environment (left out when "testing"), and
// the parameters sorted by name with enc_role and enc_env merged in.
[[nodiscard]] std::string renderENC(const cobblerNode& node);

// `s` as a YAML scalar: plain when Puppet's reader takes it back as the same
// string, otherwise single-quoted with its single quotes doubled.
[[nodiscard]] std::string scalar(std::string_view s);

// True when `s` must be single-quoted.
[[nodiscard]] bool needsQuote(std::string_view s);

// True when `s` reads as a decimal number: [+-] digits with at most one '.'.
[[nodiscard]] bool looksNumeric(std::string_view s);
