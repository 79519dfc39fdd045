// Small text rules shared by the reader, the writer and the driver: the one
// home of the ASCII helpers, trimming, and the quoting of texts in messages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

[[nodiscard]] constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The two bytes YAML takes as white space inside a line, and for indentation.
[[nodiscard]] constexpr bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

[[nodiscard]] constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A printable ASCII byte other than the blank: no white-space encoding
// begins or ends with one.
[[nodiscard]] constexpr bool isVisibleAscii(char c) { return c > ' ' && c < '\x7F'; }

[[nodiscard]] constexpr char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` are equal but for the case of ASCII letters.
[[nodiscard]] constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// A forward-only reader for small hand matchers of YAML's scalar forms;
// every step is a plain loop.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  [[nodiscard]] bool done() const { return i == s.size(); }
  [[nodiscard]] char peek() const { return done() ? '\0' : s[i]; }
  bool eat(char c) {
    if (done() || s[i] != c) return false;
    ++i;
    return true;
  }
  void eatSign() {
    if (!eat('+')) eat('-');
  }
  template <class Pred>
  std::size_t run(Pred pred) {
    const std::size_t start = i;
    while (!done() && pred(s[i])) ++i;
    return i - start;
  }
  std::size_t digits() { return run(isAsciiDigit); }
};

// The value of a hexadecimal digit of either case, or -1.
[[nodiscard]] constexpr int hexValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  const char lower = asciiLower(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// Appends the low `digits` hexadecimal digits of `v`, in upper or lower case.
void appendHex(std::string& out, unsigned long v, int digits, bool upper);

// What trim does when `s` does not begin and end with visible ASCII.
[[nodiscard]] std::string_view trimSpace(std::string_view s);

// `s` without white space at either end: the ASCII bytes 0x09-0x0D and 0x20,
// and the UTF-8 encodings of U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. Invalid UTF-8 and U+FEFF are kept.
[[nodiscard]] inline std::string_view trim(std::string_view s) {
  // Most texts begin, after blanks (indentation, the blank after a colon),
  // and end with a visible ASCII byte: decided without a call.
  if (!s.empty() && isVisibleAscii(s.back())) {
    std::size_t first = 0;
    while (s[first] == ' ') ++first;
    if (isVisibleAscii(s[first])) return s.substr(first);
  }
  return trimSpace(s);
}

// `s` without blanks, tabs and carriage returns at either end: YAML's white
// space around a token, and a carriage return ending its line.
[[nodiscard]] inline std::string_view trimBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// True when `s` is well-formed UTF-8 (no surrogates, nothing past U+10FFFF).
[[nodiscard]] bool isValidUTF8(std::string_view s);

// How many characters `s` holds, counting each byte that does not continue
// a UTF-8 sequence.
[[nodiscard]] inline std::size_t codePoints(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Messages show at most this many bytes of any one text.
inline constexpr std::size_t kMaxQuoted = 1024;

// `s` as a double-quoted literal for messages: `"` and `\` escaped, \a \b \f
// \n \r \t \v, other controls and invalid UTF-8 bytes as \xhh, other
// unprintable characters as \uhhhh or \Uhhhhhhhh; printable ones unchanged.
// Only the first kMaxQuoted bytes are shown, with "..." after the closing
// quote when `s` is longer, so no text can fill a log.
[[nodiscard]] std::string quoteText(std::string_view s);

// `s` for messages that show it without quotes (a URL, the program's path,
// libcurl's words): escaped as quoteText escapes it but for `"` and `\`,
// which stay, and cut as quoteText cuts it, "..." following.
[[nodiscard]] std::string showText(std::string_view s);

// True when `s` holds a control character (C0, DEL or C1) or white space,
// the ASCII blank and what trim removes.
[[nodiscard]] bool holdsSpaceOrControl(std::string_view s);
