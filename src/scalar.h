// How one text stands in the ENC document as a YAML scalar.
#pragma once

#include <string>
#include <string_view>

// `s` as a YAML scalar that Puppet's reader takes back as the same string:
// double-quoted with escapes when it holds a line break or a character
// YAML cannot hold as it is (controls but the tab, U+FFFE, U+FFFF); else
// plain unless needsQuote; else single-quoted with its single quotes
// doubled.
[[nodiscard]] std::string scalar(std::string_view s);

// Appends scalar(s) to `out`.
void appendScalar(std::string& out, std::string_view s);

// True when `s` cannot stand plain.
[[nodiscard]] bool needsQuote(std::string_view s);

// True when `s` reads as a decimal number: [+-] digits with at most one '.'.
[[nodiscard]] bool looksNumeric(std::string_view s);
