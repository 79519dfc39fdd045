// The writer: lays out the ENC document and decides, text by text, whether a
// scalar may stand plain or must be single-quoted. The reader that matters is
// Puppet's (Ruby's Psych, YAML 1.1), so the quoting mirrors how Psych resolves
// a plain scalar, with small hand matchers instead of a regex engine.
#include "render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "text.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsFolded(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (asciiLower(s[i]) != lower[i]) return false;
  }
  return true;
}

// A forward-only reader for the matchers below; every step is a plain loop.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i == s.size(); }
  char peek() const { return done() ? '\0' : s[i]; }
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
  std::size_t digits() { return run(isDigit); }
};

bool isDigitOrSep(char c) { return isDigit(c) || c == '_' || c == ','; }

// Psych reads yes/no/true/false/on/off/null as booleans and null in any case,
// matched with Unicode case folding: U+017F (long s) counts as "s" and the
// ligature U+FB00 as "ff", so "yeſ" and "oﬀ" are booleans too.
bool isPsychKeyword(std::string_view s) {
  if (s == "~") return true;
  char folded[5];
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
  return equalsFolded(s, ".inf") || equalsFolded(s, ".nan");
}

// Base 60: 1:30 or 1:2:3, optionally with a fraction. Psych takes one or two
// groups; older ones take any number, so every count is quoted.
bool isPsychSexagesimal(std::string_view s) {
  Cursor c{s};
  c.eatSign();
  if (!isDigit(c.peek())) return false;
  c.run([](char x) { return isDigit(x) || x == '_'; });
  std::size_t groups = 0;
  while (c.eat(':')) {
    const std::size_t n = c.digits();
    if (n == 0 || n > 2 || (n == 2 && s[c.i - 2] > '5')) return false;
    ++groups;
  }
  if (groups == 0) return false;
  if (c.done()) return true;
  if (!c.eat('.')) return false;
  c.run([](char x) { return isDigit(x) || x == '_'; });
  return c.done();
}

// [-+]? (digit [0-9_,]*)? . digit* ([eE][-+]digit+)?, except a lone dot. A
// form such as ".e+1" makes Psych raise rather than read it back: quoted too.
bool isPsychFloat(std::string_view s) {
  Cursor c{s};
  c.eatSign();
  const bool whole = isDigit(c.peek());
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
        return isDigit(x) || (x >= 'a' && x <= 'f') || (x >= 'A' && x <= 'F') || x == '_' || x == ',';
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
  if (!isDigit(first) && first != '+' && first != '.') return false;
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

// The bytes at which a text may need quoting inside: colons, hashes, tabs
// and the first bytes of the YAML line breaks.
constexpr std::array<bool, 256> kMayNeedQuote = [] {
  std::array<bool, 256> table{};
  for (const std::size_t c : {std::size_t{':'}, std::size_t{'#'}, std::size_t{'\t'}, std::size_t{'\n'},
                              std::size_t{'\r'}, std::size_t{0xC2}, std::size_t{0xE2}}) {
    table[c] = true;
  }
  return table;
}();

constexpr std::string_view kEncEnv = "enc_env";
constexpr std::string_view kEncRole = "enc_role";

// Calls text(key, value) or list(key, items) for every entry of the merged
// parameter map in ascending byte order of the keys: the node's parameters,
// already in that order, with enc_env (when the node has an environment) and
// enc_role put in their places, replacing the server's entries of those names.
template <class Text, class List>
void forEachParam(const cobblerNode& node, Text text, List list) {
  bool envDue = node.hasEnvironment;
  bool roleDue = true;
  for (const Parameter& p : node.parameters) {
    // enc_env sorts before enc_role.
    if (envDue && kEncEnv <= p.name) {
      text(kEncEnv, node.environment);
      envDue = false;
    }
    if (roleDue && kEncRole <= p.name) {
      list(kEncRole, std::span<const std::string_view>(node.classes));
      roleDue = false;
    }
    if ((node.hasEnvironment && p.name == kEncEnv) || p.name == kEncRole) continue;
    text(p.name, p.value);
  }
  if (envDue) text(kEncEnv, node.environment);
  if (roleDue) list(kEncRole, std::span<const std::string_view>(node.classes));
}

// The document is laid out twice through the same steps: once to measure it
// (and ask needsQuote of each text, once), then to write it into a buffer
// allocated once. A sink takes the layout's own texts (`fixed`) and the
// node's texts (`text`), in document order.
class Measure {
 public:
  explicit Measure(std::size_t texts) { quoted_.reserve(texts); }
  template <std::size_t N>
  void fixed(const char (&)[N]) {
    size_ += N - 1;
  }
  void text(std::string_view s) {
    const bool quoted = needsQuote(s);
    quoted_.push_back(quoted);
    size_ += quoted ? s.size() + 2 + static_cast<std::size_t>(std::ranges::count(s, '\'')) : s.size();
  }
  std::size_t size() const { return size_; }
  const std::vector<bool>& quoted() const { return quoted_; }

 private:
  std::size_t size_ = 0;
  std::vector<bool> quoted_;  // needsQuote of each text, in document order
};

// Fills a buffer of the measured size. Every copy is checked against its
// end, so a fault in the measuring could only cut the document short (which
// the tests would see), never write past it.
class Write {
 public:
  Write(std::span<char> buffer, const std::vector<bool>& quoted)
      : at_(buffer.data()), end_(buffer.data() + buffer.size()), quoted_(quoted) {}
  template <std::size_t N>
  void fixed(const char (&s)[N]) {
    put(s, N - 1);
  }
  void text(std::string_view s) {
    if (!quoted_[next_++]) {
      put(s.data(), s.size());
      return;
    }
    put("'", 1);
    // Copied in runs that end after each single quote, which is then doubled.
    for (std::size_t quote = s.find('\''); quote != std::string_view::npos; quote = s.find('\'')) {
      put(s.data(), quote + 1);
      put("'", 1);
      s.remove_prefix(quote + 1);
    }
    put(s.data(), s.size());
    put("'", 1);
  }
  char* end() const { return at_; }

 private:
  void put(const char* s, std::size_t n) {
    // An empty view may have no data at all, and memcpy must not see it.
    if (n == 0) return;
    if (n > static_cast<std::size_t>(end_ - at_)) {
      at_ = end_;
      return;
    }
    std::memcpy(at_, s, n);
    at_ += n;
  }

  char* at_;
  char* end_;
  const std::vector<bool>& quoted_;
  std::size_t next_ = 0;
};

// YAML takes a key of the usual "key: value" form only when it stands on one
// line and within 1024 characters; Puppet would reject the whole document
// for a longer key or one with a line break. Such a key is written as an
// explicit "? key" entry instead. Bytes overcount characters, so the bound
// is safe for any text.
bool needsExplicitKey(std::string_view key) {
  if (key.size() + 2 + static_cast<std::size_t>(std::ranges::count(key, '\'')) > 1000) return true;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (isLineBreakAt(key, i)) return true;
  }
  return false;
}

template <class Sink>
void writeParam(Sink& sink, std::string_view key, std::string_view value) {
  if (needsExplicitKey(key)) {
    sink.fixed("  ? ");
    sink.text(key);
    sink.fixed("\n  : ");
  } else {
    sink.fixed("  ");
    sink.text(key);
    sink.fixed(": ");
  }
  sink.text(value);
  sink.fixed("\n");
}

template <class Sink>
void writeParam(Sink& sink, std::string_view key, std::span<const std::string_view> list) {
  sink.fixed("  ");
  sink.text(key);
  if (list.empty()) {
    sink.fixed(": []\n");
    return;
  }
  sink.fixed(":\n");
  for (const auto item : list) {
    sink.fixed("  - ");
    sink.text(item);
    sink.fixed("\n");
  }
}

template <class Sink>
void layOut(const cobblerNode& node, Sink& sink) {
  if (node.classes.empty()) {
    sink.fixed("classes: []\n");
  } else {
    sink.fixed("classes:\n");
    for (const auto c : node.classes) {
      sink.fixed("- ");
      sink.text(c);
      sink.fixed("\n");
    }
  }
  if (node.hasEnvironment && node.environment != "testing") {
    sink.fixed("environment: ");
    sink.text(node.environment);
    sink.fixed("\n");
  }
  sink.fixed("parameters:\n");
  forEachParam(
      node, [&](std::string_view key, std::string_view value) { writeParam(sink, key, value); },
      [&](std::string_view key, std::span<const std::string_view> list) { writeParam(sink, key, list); });
}

}  // namespace

std::string renderENC(const cobblerNode& node) {
  // Every class and the environment stand twice; every parameter is two texts.
  Measure measure(2 * (node.classes.size() + node.parameters.size() + 2));
  layOut(node, measure);
  std::string out;
  out.resize_and_overwrite(measure.size(), [&](char* data, std::size_t size) {
    prefault(data, size);
    Write write({data, size}, measure.quoted());
    layOut(node, write);
    return static_cast<std::size_t>(write.end() - data);
  });
  return out;
}

// Through the document's own sinks, so that one text is written as it would
// stand in the document.
std::string scalar(std::string_view s) {
  Measure measure(1);
  measure.text(s);
  std::string out(measure.size(), '\0');
  Write write({out.data(), out.size()}, measure.quoted());
  write.text(s);
  return out;
}

bool needsQuote(std::string_view s) {
  if (s.empty()) return true;
  if (trim(s).size() != s.size()) return true;
  if (isPsychKeyword(s)) return true;
  if (isIndicator(s[0])) return true;
  if (looksNumeric(s)) return true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!kMayNeedQuote[static_cast<unsigned char>(c)]) continue;
    if (c == ':' && (i + 1 == s.size() || s[i + 1] == ' ')) return true;
    if (c == '#' && i > 0 && s[i - 1] == ' ') return true;
    if (c == '\t' || isLineBreakAt(s, i)) return true;
  }
  return psychResolvesToNonString(s);
}

bool looksNumeric(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '+' || s[0] == '-') {
    s.remove_prefix(1);
    if (s.empty()) return false;
  }
  bool digit = false;
  bool dot = false;
  for (const char c : s) {
    if (isDigit(c)) {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digit;
}
