// YAML 1.1 scalar typing, rule for rule as PyYAML's resolver and safe
// constructor read plain scalars, so that Puppet gets the types the server
// meant. Small hand matchers for the resolver's regular expressions.
#include "resolve.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ranges>
#include <string>
#include <vector>

#include "text.h"

namespace {

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";


bool isDigitOr_(char c) { return isAsciiDigit(c) || c == '_'; }

// One or more ":[0-5]?[0-9]" groups.
bool eatBase60Groups(Cursor& c) {
  std::size_t groups = 0;
  while (c.eat(':')) {
    const std::size_t start = c.i;
    const std::size_t n = c.run(isAsciiDigit);
    if (n == 0 || n > 2 || (n == 2 && c.s[start] > '5')) return false;
    ++groups;
  }
  return groups > 0;
}

bool eatExponent(Cursor& c) {
  if (!c.eat('e') && !c.eat('E')) return true;
  if (!c.eat('+') && !c.eat('-')) return false;
  return c.run(isAsciiDigit) > 0;
}

// [-+]?(0b[01_]+ | 0[0-7_]+ | 0 | [1-9][0-9_]* | 0x[0-9a-fA-F_]+ | [1-9][0-9_]*(:[0-5]?[0-9])+)
bool isInt(std::string_view s) {
  Cursor c{s};
  c.eatSign();
  if (c.eat('0')) {
    if (c.done()) return true;
    if (c.eat('b')) return c.run([](char x) { return x == '0' || x == '1' || x == '_'; }) > 0 && c.done();
    if (c.eat('x')) return c.run([](char x) { return hexValue(x) >= 0 || x == '_'; }) > 0 && c.done();
    return c.run([](char x) { return (x >= '0' && x <= '7') || x == '_'; }) > 0 && c.done();
  }
  if (c.done() || c.s[c.i] < '1' || c.s[c.i] > '9') return false;
  c.run(isDigitOr_);
  if (c.done()) return true;
  return eatBase60Groups(c) && c.done();
}

// [-+]?[0-9][0-9_]*\.[0-9_]*([eE][-+][0-9]+)? | \.[0-9][0-9_]*([eE][-+][0-9]+)?
// | [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]* | [-+]?\.(inf|Inf|INF) | \.(nan|NaN|NAN)
bool isFloat(std::string_view s) {
  for (const std::string_view special : {".nan", ".NaN", ".NAN"}) {
    if (s == special) return true;
  }
  Cursor c{s};
  c.eatSign();
  const bool signed_ = c.i > 0;
  const std::string_view rest = s.substr(c.i);
  for (const std::string_view inf : {".inf", ".Inf", ".INF"}) {
    if (rest == inf) return true;
  }
  if (c.eat('.')) {
    if (signed_ || c.done() || !isAsciiDigit(c.s[c.i])) return false;
    c.run(isDigitOr_);
    return eatExponent(c) && c.done();
  }
  if (c.done() || !isAsciiDigit(c.s[c.i])) return false;
  c.run(isDigitOr_);
  if (c.eat('.')) {
    c.run(isDigitOr_);
    return eatExponent(c) && c.done();
  }
  if (!eatBase60Groups(c) || !c.eat('.')) return false;
  c.run(isDigitOr_);
  return c.done();
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// YYYY-MM-DD, or YYYY-M-D with a time (T, t or blanks and tabs before it),
// an optional fraction and an optional zone.
bool isTimestamp(std::string_view s) {
  Cursor c{s};
  if (c.run(isAsciiDigit) != 4 || !c.eat('-')) return false;
  const std::size_t month = c.run(isAsciiDigit);
  if (month < 1 || month > 2 || !c.eat('-')) return false;
  const std::size_t day = c.run(isAsciiDigit);
  if (day < 1 || day > 2) return false;
  if (c.done()) return month == 2 && day == 2;
  const auto blankOrTab = [](char x) { return x == ' ' || x == '\t'; };
  if (!c.eat('T') && !c.eat('t') && c.run(blankOrTab) == 0) return false;
  const std::size_t hour = c.run(isAsciiDigit);
  if (hour < 1 || hour > 2 || !c.eat(':') || c.run(isAsciiDigit) != 2 || !c.eat(':') || c.run(isAsciiDigit) != 2) {
    return false;
  }
  if (c.eat('.')) c.run(isAsciiDigit);
  c.run(blankOrTab);
  if (c.done()) return true;
  if (c.eat('Z')) return c.done();
  if (!c.eat('+') && !c.eat('-')) return false;
  const std::size_t zone = c.run(isAsciiDigit);
  if (zone < 1 || zone > 2) return false;
  if (c.eat(':') && c.run(isAsciiDigit) != 2) return false;
  return c.done();
}

bool isNull(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

// The boolean that `lower` (already lower-cased) names, as PyYAML's table.
int boolValue(std::string_view lower) {
  if (lower == "yes" || lower == "true" || lower == "on") return 1;
  if (lower == "no" || lower == "false" || lower == "off") return 0;
  return -1;
}

bool isPlainBool(std::string_view s) {
  // Views made once, when compiled: made from the literals at each call,
  // they measured each literal for every plain scalar read.
  static constexpr std::array<std::string_view, 18> kWords = {
      "yes", "Yes", "YES", "no", "No", "NO", "true", "True", "TRUE", "false", "False", "FALSE",
      "on",  "On",  "ON",  "off", "Off", "OFF"};
  return s.size() >= 2 && s.size() <= 5 && std::ranges::find(kWords, s) != kWords.end();
}

std::string withoutUnderscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

// Adds digits of `base` to `v`; false on overflow of 64 bits or a bad digit.
bool accumulate(std::uint64_t& v, std::string_view digits, unsigned base) {
  for (const char c : digits) {
    const int d = hexValue(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return false;
    if (__builtin_mul_overflow(v, base, &v) || __builtin_add_overflow(v, static_cast<unsigned>(d), &v)) return false;
  }
  return true;
}

Value scalarValue(Value::Kind kind, std::string_view written) {
  Value v;
  v.kind = kind;
  v.text = written;
  return v;
}

// An int that isInt accepted (or the looser text of an explicit !!int).
Result<Value> makeInt(std::string_view written) {
  const auto outOfRange = [&] { return fail("integer out of range: " + quoteText(written)); };
  std::string s = withoutUnderscores(written);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  std::uint64_t magnitude = 0;
  bool ok = false;
  if (s == "0") {
    ok = true;
  } else if (s.starts_with("0b")) {
    ok = s.size() > 2 && accumulate(magnitude, std::string_view(s).substr(2), 2);
  } else if (s.starts_with("0x")) {
    ok = s.size() > 2 && accumulate(magnitude, std::string_view(s).substr(2), 16);
  } else if (s.starts_with('0')) {
    ok = accumulate(magnitude, s, 8);
  } else if (s.find(':') != std::string::npos) {
    ok = true;
    std::size_t start = 0;
    while (ok) {
      const std::size_t colon = s.find(':', start);
      std::uint64_t part = 0;
      ok = accumulate(part, std::string_view(s).substr(start, colon - start), 10) &&
           !__builtin_mul_overflow(magnitude, 60U, &magnitude) && !__builtin_add_overflow(magnitude, part, &magnitude);
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  } else {
    ok = !s.empty() && accumulate(magnitude, s, 10);
  }
  if (!ok) return outOfRange();
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  Value v = scalarValue(Value::Kind::Int, written);
  if (negative) {
    if (magnitude > kMaxPositive + 1) return outOfRange();
    v.integer = magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > kMaxPositive) return outOfRange();
    v.integer = static_cast<std::int64_t>(magnitude);
  }
  return v;
}

double parseDecimal(const std::string& s) {
  // strtod, not from_chars: an underflow gives zero or a subnormal as
  // Python's float() does, where from_chars reports an error.
  return std::strtod(s.c_str(), nullptr);
}

// A float that isFloat accepted, or the looser text of an explicit !!float.
Result<Value> makeFloat(std::string_view written) {
  std::string s = withoutUnderscores(written);
  for (char& c : s) c = asciiLower(c);
  double sign = 1;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    if (s[0] == '-') sign = -1;
    s.erase(0, 1);
  }
  double value = 0;
  if (s == ".inf" || s == ".nan") {
    value = std::numeric_limits<double>::infinity();
  } else if (s.find(':') != std::string::npos) {
    // Base 60 from the last group up, in doubles, as PyYAML sums it.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t colon = s.find(':'); colon != std::string::npos; colon = s.find(':', start)) {
      parts.push_back(s.substr(start, colon - start));
      start = colon + 1;
    }
    parts.push_back(s.substr(start));
    double base = 1;
    for (const std::string& part : std::ranges::reverse_view(parts)) {
      value += parseDecimal(part) * base;
      base *= 60;
    }
  } else {
    value = parseDecimal(s);
  }
  value *= sign;
  if (!std::isfinite(value)) return fail("infinite or NaN number: " + quoteText(written));
  Value v = scalarValue(Value::Kind::Float, written);
  v.real = value;
  return v;
}

// What Python's float() takes beyond the resolver's floats, once PyYAML has
// dropped the underscores: integers, exponents without a dot, a dot with
// digits on one side only ("1", "1e5", "-.5"), but a digit always: "_" is
// no number.
bool isLooseFloat(std::string_view s) {
  if (isFloat(s)) return true;
  const std::string digits = withoutUnderscores(s);
  Cursor c{digits};
  c.eatSign();
  const std::size_t whole = c.run(isAsciiDigit);
  const std::size_t fraction = c.eat('.') ? c.run(isAsciiDigit) : 0;
  if (whole + fraction == 0) return false;
  if (c.eat('e') || c.eat('E')) {
    c.eatSign();
    if (c.run(isAsciiDigit) == 0) return false;
  }
  return c.done() || (eatBase60Groups(c) && c.done());
}

// `s` without the blanks, tabs and line breaks at its end, which Python's
// int() and float() pass over after PyYAML's constructors strip the sign and
// prefix: `!!int |` over "0xF" reads 15.
std::string_view withoutTrailingSpace(std::string_view s) {
  const std::size_t end = s.find_last_not_of(" \t\r\n");
  return s.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// `s` without one final line feed, before which the `$` of PyYAML's
// patterns also matches; "\n" alone stays, as no pattern looks at it.
std::string_view withoutFinalFeed(std::string_view s) {
  return s.size() > 1 && s.ends_with('\n') ? s.substr(0, s.size() - 1) : s;
}

// The non-specific tag `!`: typed as the plain scalar of its text would be,
// whatever its style (`! "yes"` is true). A text that a pattern takes only
// before its final line feed is that value for a number or a null, and the
// date without the feed; PyYAML fails on such a boolean.
Result<Value> resolveNonSpecific(std::string_view s) {
  const std::string_view core = withoutFinalFeed(s);
  auto v = resolvePlain(core);
  if (!v || core.size() == s.size()) return v;
  if (v->kind == Value::Kind::Bool) return fail("! cannot read " + quoteText(s));
  // A date's text is the date; any other text, as any name, the text written.
  if (v->kind != Value::Kind::Text || !isTimestamp(core)) v->text = s;
  return v;
}

}  // namespace

Result<Value> resolvePlain(std::string_view s) {
  if (isNull(s)) return scalarValue(Value::Kind::Null, s);
  if (isPlainBool(s)) {
    Value v = scalarValue(Value::Kind::Bool, s);
    v.boolean = boolValue(lowered(s)) == 1;
    return v;
  }
  if (s == "<<" || s == "=") return fail("unsupported merge key or value indicator: " + quoteText(s));
  const char first = s[0];
  if (isAsciiDigit(first) || first == '-' || first == '+' || first == '.') {
    if (isFloat(s)) return makeFloat(s);
    if (isInt(s)) return makeInt(s);
  }
  return scalarValue(Value::Kind::Text, s);
}

Result<Value> resolveTagged(std::string_view tag, std::string_view s) {
  if (tag == "!") return resolveNonSpecific(s);
  if (!tag.starts_with(kCoreTag)) return fail("unsupported tag " + quoteText(shortTag(tag)));
  const std::string_view name = tag.substr(kCoreTag.size());
  const auto misfit = [&] { return fail(shortTag(tag) + " cannot read " + quoteText(s)); };
  // Puppet reads no dates: a timestamp is the text written.
  if (name == "str") return scalarValue(Value::Kind::Text, s);
  if (name == "timestamp") {
    const std::string_view date = withoutFinalFeed(s);
    if (!isTimestamp(date)) return misfit();
    return scalarValue(Value::Kind::Text, date);
  }
  if (name == "null") return scalarValue(Value::Kind::Null, s);
  if (name == "bool") {
    const int b = boolValue(lowered(s));
    if (b < 0) return misfit();
    Value v = scalarValue(Value::Kind::Bool, s);
    v.boolean = b == 1;
    return v;
  }
  // The number is read without the space after it, but its text, which
  // names a class or the environment, stays as written.
  const std::string_view number = withoutTrailingSpace(s);
  if (name == "int" || name == "float") {
    const bool isInteger = name == "int";
    if (!(isInteger ? isInt(number) : isLooseFloat(number))) return misfit();
    auto v = isInteger ? makeInt(number) : makeFloat(number);
    if (v) v->text = s;
    return v;
  }
  if (name == "map" || name == "seq") return fail(shortTag(tag) + " on a scalar: " + quoteText(s));
  return fail("unsupported tag " + quoteText(shortTag(tag)));
}

std::string shortTag(std::string_view tag) {
  if (tag.starts_with(kCoreTag)) return "!!" + std::string(tag.substr(kCoreTag.size()));
  return std::string(tag);
}

std::string formatFloat(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  const std::size_t e = s.find('e');
  const std::string_view mantissa = std::string_view(s).substr(0, e);
  if (mantissa.find('.') == std::string_view::npos) s.insert(e == std::string::npos ? s.size() : e, ".0");
  return s;
}
