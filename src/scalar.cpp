// How one text stands in the ENC document: plain where Puppet's YAML reader
// (Ruby's Psych, YAML 1.1) takes it back as the same string, double-quoted
// with escapes where it holds what single quotes cannot carry, otherwise
// single-quoted. The riskiest rules of the program: they follow how that
// reader resolves a plain scalar, with small hand matchers instead of a
// regex engine.
#include "scalar.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "text.h"

namespace {


bool isDigitOrSep(char c) { return isAsciiDigit(c) || c == '_' || c == ','; }

// Psych reads yes/no/true/false/on/off/null as booleans and null in any case,
// matched with Unicode case folding: U+017F (long s) counts as "s" and the
// ligature U+FB00 as "ff", so "yeſ" and "oﬀ" are booleans too.
bool isPsychKeyword(std::string_view s) {
  if (s == "~") return true;
  // Every keyword begins with one of these letters, and is at most five
  // letters of at most two bytes each.
  if (s.empty() || s.size() > 10 || std::string_view("nNyYtToOfF").find(s[0]) == std::string_view::npos) {
    return false;
  }
  char folded[5] = {};
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      if (n == sizeof folded) return false;
      folded[n++] = asciiLower(c);
      ++i;
    } else if (s.substr(i, 2) == "\xC5\xBF") {
      if (n == sizeof folded) return false;
      folded[n++] = 's';
      i += 2;
    } else if (s.substr(i, 3) == "\xEF\xAC\x80") {
      if (n + 2 > sizeof folded) return false;
      folded[n++] = 'f';
      folded[n++] = 'f';
      i += 3;
    } else {
      return false;
    }
  }
  const std::string_view word(folded, n);
  for (const std::string_view w : {"null", "yes", "true", "on", "no", "false", "off"}) {
    if (word == w) return true;
  }
  return false;
}

// -?YYYY-M-D, then T/t or blanks, then H:MM:SS, an optional fraction and an
// optional zone (Z, +H, +HH, +HMM, +HHMM, +H:, +HH:MM).
bool isPsychTime(std::string_view s) {
  Cursor c{s};
  c.eat('-');
  if (c.digits() != 4 || !c.eat('-')) return false;
  std::size_t n = c.digits();
  if (n < 1 || n > 2 || !c.eat('-')) return false;
  n = c.digits();
  if (n < 1 || n > 2) return false;
  if (!c.eat('T') && !c.eat('t') && c.run([](char x) { return x == ' '; }) == 0) return false;
  n = c.digits();
  if (n < 1 || n > 2 || !c.eat(':')) return false;
  if (c.digits() != 2 || !c.eat(':') || c.digits() != 2) return false;
  if (c.eat('.')) c.digits();
  c.run([](char x) { return x == ' '; });
  if (c.done()) return true;
  if (c.eat('Z')) return c.done();
  if (!c.eat('+') && !c.eat('-')) return false;
  n = c.digits();
  if (c.eat(':')) {
    const std::size_t m = c.digits();
    return n >= 1 && n <= 2 && (m == 0 || m == 2) && c.done();
  }
  return n >= 1 && n <= 4 && c.done();
}

// YYYY-M-D with one or two digits for month and day. Psych accepts only real
// month and day numbers, but quoting the other few is harmless.
bool isPsychDate(std::string_view s) {
  Cursor c{s};
  if (c.digits() != 4 || !c.eat('-')) return false;
  std::size_t n = c.digits();
  if (n < 1 || n > 2 || !c.eat('-')) return false;
  n = c.digits();
  return n >= 1 && n <= 2 && c.done();
}

bool isPsychInfOrNaN(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return equalsNoCase(s, ".inf") || equalsNoCase(s, ".nan");
}

// Base 60: 1:30 or 1:2:3, optionally with a fraction. Psych takes one or two
// groups; older ones take any number, so every count is quoted.
bool isPsychSexagesimal(std::string_view s) {
  Cursor c{s};
  c.eatSign();
  if (!isAsciiDigit(c.peek())) return false;
  c.run([](char x) { return isAsciiDigit(x) || x == '_'; });
  std::size_t groups = 0;
  while (c.eat(':')) {
    const std::size_t n = c.digits();
    if (n == 0 || n > 2 || (n == 2 && s[c.i - 2] > '5')) return false;
    ++groups;
  }
  if (groups == 0) return false;
  if (c.done()) return true;
  if (!c.eat('.')) return false;
  c.run([](char x) { return isAsciiDigit(x) || x == '_'; });
  return c.done();
}

// [-+]? (digit [0-9_,]*)? . digit* ([eE][-+]digit+)?, except a lone dot. A
// form such as ".e+1" makes Psych raise rather than read it back: quoted too.
bool isPsychFloat(std::string_view s) {
  Cursor c{s};
  c.eatSign();
  const bool whole = isAsciiDigit(c.peek());
  if (whole) c.run(isDigitOrSep);
  if (!c.eat('.')) return false;
  const std::size_t fraction = c.digits();
  bool exponent = false;
  if (c.eat('e') || c.eat('E')) {
    if (!c.eat('+') && !c.eat('-')) return false;
    if (c.digits() == 0) return false;
    exponent = true;
  }
  return c.done() && (whole || fraction > 0 || exponent);
}

// Binary 0b.., octal 0.., hexadecimal 0x.. and decimal, each with '_' and ','
// allowed. The decimal form is the looser one of the older Psych that Puppet
// Server runs on JRuby (1__0, 1_ and 1, are Integers there).
bool isPsychInteger(std::string_view s) {
  Cursor c{s};
  c.eatSign();
  if (c.eat('0')) {
    if (c.done()) return true;
    if (c.eat('b')) return c.run([](char x) { return x == '0' || x == '1' || x == '_' || x == ','; }) > 0 && c.done();
    if (c.eat('x')) {
      return c.run([](char x) {
        return isAsciiDigit(x) || (x >= 'a' && x <= 'f') || (x >= 'A' && x <= 'F') || x == '_' || x == ',';
      }) > 0 &&
             c.done();
    }
    return c.run([](char x) { return (x >= '0' && x <= '7') || x == '_' || x == ','; }) > 0 && c.done();
  }
  if (c.peek() < '1' || c.peek() > '9') return false;
  c.run(isDigitOrSep);
  return c.done();
}

// Psych resolves a plain scalar that begins with a digit, a plus sign, a dot
// or a colon to something other than a string when it matches one of these
// forms (a leading hyphen is quoted before this is asked).
bool psychResolvesToNonString(std::string_view s) {
  const char first = s[0];
  if (first == ':') return s.size() >= 2;  // a Symbol
  if (!isAsciiDigit(first) && first != '+' && first != '.') return false;
  return isPsychTime(s) || isPsychDate(s) || isPsychInfOrNaN(s) || isPsychSexagesimal(s) || isPsychFloat(s) ||
         isPsychInteger(s);
}

bool isIndicator(char c) {
  switch (c) {
    case ' ': case '!': case '"': case '#': case '%': case '&': case '\'': case '*': case ',': case '-':
    case '>': case '?': case '@': case '[': case ']': case '`': case '{': case '|': case '}':
      return true;
    default:
      return false;
  }
}

// Any YAML line break inside a plain scalar lets the next line be read as
// document structure (a value could add a top-level "classes" key); inside
// single quotes it can only fold to a blank.
bool isLineBreakAt(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (c == '\n' || c == '\r') return true;
  if (c == '\xC2') return i + 1 < s.size() && s[i + 1] == '\x85';
  if (c == '\xE2') return i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9');
  return false;
}

// The kinds of bytes the writer asks about, a bit each, so that one pass
// over a text tells which closer looks it needs: the first bytes of what
// only double quotes carry (controls but the tab, DEL, and the leads of the
// C1 controls, U+2028/U+2029 and U+FFFE/U+FFFF); those at which a text may
// need quoting inside (colons, hashes, tabs and the first bytes of the YAML
// line breaks).
enum ByteKind : std::uint8_t { kUnquotableLead = 1, kInnerIndicator = 2 };

constexpr std::array<std::uint8_t, 256> kByteKind = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t c = 0; c < 0x20; ++c) table[c] = c == '\t' ? 0 : kUnquotableLead;
  for (const std::size_t c : {std::size_t{0x7F}, std::size_t{0xC2}, std::size_t{0xE2}, std::size_t{0xEF}}) {
    table[c] = kUnquotableLead;
  }
  for (const std::size_t c : {std::size_t{':'}, std::size_t{'#'}, std::size_t{'\t'}, std::size_t{'\n'},
                              std::size_t{'\r'}, std::size_t{0xC2}, std::size_t{0xE2}}) {
    table[c] |= kInnerIndicator;
  }
  return table;
}();

std::uint8_t byteKinds(std::string_view s) {
  std::uint8_t kinds = 0;
  for (const char c : s) kinds |= kByteKind[static_cast<unsigned char>(c)];
  return kinds;
}

// Length of the character at s[i] that only double quotes carry, or 0: the
// YAML line breaks (which fold inside single quotes) and the characters YAML
// may not hold as they are (C0 and C1 controls but the tab, DEL, U+FFFE and
// U+FFFF).
std::size_t unquotableAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if ((c < 0x20 && c != '\t') || c == 0x7F) return 1;
  const auto next = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return 2;
  if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return 3;
  if (c == 0xEF && next(1) == 0xBF && (next(2) == 0xBE || next(2) == 0xBF)) return 3;
  return 0;
}

bool needsDoubleQuotes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((kByteKind[static_cast<unsigned char>(s[i])] & kUnquotableLead) != 0 && unquotableAt(s, i) != 0) return true;
  }
  return false;
}

bool needsQuoteGiven(std::string_view s, std::uint8_t kinds) {
  if (s.empty()) return true;
  if (trim(s).size() != s.size()) return true;
  if (isPsychKeyword(s)) return true;
  if (isIndicator(s[0])) return true;
  if ((kinds & kInnerIndicator) != 0) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      if ((kByteKind[static_cast<unsigned char>(c)] & kInnerIndicator) == 0) continue;
      if (c == ':' && (i + 1 == s.size() || s[i + 1] == ' ')) return true;
      if (c == '#' && i > 0 && s[i - 1] == ' ') return true;
      if (c == '\t' || isLineBreakAt(s, i)) return true;
    }
  }
  // Numbers, times and symbols all begin with one of these.
  const char first = s[0];
  if (!isAsciiDigit(first) && first != '+' && first != '-' && first != '.' && first != ':') return false;
  return looksNumeric(s) || psychResolvesToNonString(s);
}

// Appends the escape of the `length` bytes at s[i] that unquotableAt found.
void appendEscape(std::string& out, std::string_view s, std::size_t i, std::size_t length) {
  const auto c = static_cast<unsigned char>(s[i]);
  const auto last = static_cast<unsigned char>(s[i + length - 1]);
  if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if (length == 1) {
    out += "\\x";
    appendHex(out, c, 2, true);
  } else if (length == 2) {
    if (last == 0x85) {
      out += "\\N";
    } else {
      out += "\\x";
      appendHex(out, last, 2, true);
    }
  } else if (c == 0xE2) {
    // Not \L and \P: JRuby 9.4's reader (Puppet Server 8) refuses those.
    out += last == 0xA8 ? "\\u2028" : "\\u2029";
  } else {
    out += last == 0xBE ? "\\uFFFE" : "\\uFFFF";
  }
}

void appendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (const std::size_t length = unquotableAt(s, i); length != 0) {
      appendEscape(out, s, i, length);
      i += length;
      continue;
    } else {
      out += c;
    }
    ++i;
  }
  out += '"';
}

}  // namespace

void appendScalar(std::string& out, std::string_view s) {
  const std::uint8_t kinds = byteKinds(s);
  if ((kinds & kUnquotableLead) != 0 && needsDoubleQuotes(s)) {
    appendDoubleQuoted(out, s);
  } else if (!needsQuoteGiven(s, kinds)) {
    out += s;
  } else {
    out += '\'';
    // Copied in runs that end at each single quote, which is then doubled.
    for (std::size_t quote = s.find('\''); quote != std::string_view::npos; quote = s.find('\'')) {
      out += s.substr(0, quote + 1);
      out += '\'';
      s.remove_prefix(quote + 1);
    }
    out += s;
    out += '\'';
  }
}

std::string scalar(std::string_view s) {
  std::string out;
  appendScalar(out, s);
  return out;
}

bool needsQuote(std::string_view s) { return needsQuoteGiven(s, byteKinds(s)); }

bool looksNumeric(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '+' || s[0] == '-') {
    s.remove_prefix(1);
    if (s.empty()) return false;
  }
  bool digit = false;
  bool dot = false;
  for (const char c : s) {
    if (isAsciiDigit(c)) {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digit;
}
