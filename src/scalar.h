// How one text stands in the ENC document as a YAML scalar.
#pragma once

#include <string>
#include <string_view>

// `s` as a YAML scalar: plain when Puppet's reader takes it back as the same
// string, otherwise single-quoted with its single quotes doubled.
[[nodiscard]] std::string scalar(std::string_view s);

// True when `s` must be single-quoted.
[[nodiscard]] bool needsQuote(std::string_view s);

// True when `s` reads as a decimal number: [+-] digits with at most one '.'.
[[nodiscard]] bool looksNumeric(std::string_view s);

// True when `s` holds a YAML line break: line feed, carriage return, U+0085,
// U+2028 or U+2029.
[[nodiscard]] bool hasLineBreak(std::string_view s);
