// Quoted scalars and comments as YAML 1.1 defines them, for the few forms
// the classification server writes: its dumper escapes every non-ASCII
// character inside double quotes, doubles single quotes and folds long texts
// over several lines.
#include "quoted.h"

#include <utf8proc.h>

#include <cstdint>
#include <utility>

#include "text.h"

namespace {

// Skips the blanks and tabs that begin the next line and the empty lines
// after a line break at `i` (the index after the break); returns the index
// of the next content and counts the empty lines.
std::size_t skipBreaks(std::string_view s, std::size_t i, std::size_t& emptyLines) {
  emptyLines = 0;
  while (true) {
    while (i < s.size() && isBlankOrTab(s[i])) ++i;
    if (i >= s.size() || s[i] != '\n') return i;
    ++emptyLines;
    ++i;
  }
}

// The code point of `digits` hexadecimal digits at `s[i]`, or -1.
long hexNumber(std::string_view s, std::size_t i, std::size_t digits) {
  if (i + digits > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const int d = hexValue(s[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The byte a one-letter escape stands for, or -1 for one that is no
// single-byte escape.
int simpleEscape(char c) {
  switch (c) {
    case '0': return 0x00;
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 't':
    case '\t': return 0x09;
    case 'n': return 0x0A;
    case 'v': return 0x0B;
    case 'f': return 0x0C;
    case 'r': return 0x0D;
    case 'e': return 0x1B;
    case ' ': return 0x20;
    case '"': return 0x22;
    case '/': return 0x2F;
    case '\\': return 0x5C;
    default: return -1;
  }
}

// The code point of an escape that names one: \N \_ \L \P, or -1.
long namedEscape(char c) {
  switch (c) {
    case 'N': return 0x85;
    case '_': return 0xA0;
    case 'L': return 0x2028;
    case 'P': return 0x2029;
    default: return -1;
  }
}

void appendCodePoint(std::string& out, long cp) {
  std::uint8_t bytes[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

}  // namespace

bool isComment(std::string_view rest) {
  const std::size_t hash = rest.find_first_not_of(" \t");
  return hash != 0 && hash != std::string_view::npos && rest[hash] == '#';
}

std::size_t commentStart(std::string_view s) {
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '#' && isBlankOrTab(s[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

std::size_t closingQuote(std::string_view line, char quote, std::size_t from) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (quote == '"' && line[i] == '\\') {
      ++i;
    } else if (line[i] == quote) {
      if (quote == '\'' && i + 1 < line.size() && line[i + 1] == '\'') {
        ++i;
        continue;
      }
      return i;
    }
  }
  return std::string_view::npos;
}

Result<std::string> decodeQuoted(std::string_view written) {
  const char quote = written.front();
  const std::string_view s = written.substr(1, written.size() - 2);
  const auto invalid = [&] { return fail("invalid escape in quoted text: " + quoteText(written)); };
  std::string out;
  out.reserve(s.size());
  // Where the blanks and tabs at the end of `out` begin: dropped when a line
  // break follows them, kept otherwise.
  std::size_t spaceFrom = std::string::npos;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      if (spaceFrom != std::string::npos) out.resize(spaceFrom);
      spaceFrom = std::string::npos;
      std::size_t emptyLines = 0;
      i = skipBreaks(s, i + 1, emptyLines);
      out.append(emptyLines == 0 ? std::size_t{1} : emptyLines, emptyLines == 0 ? ' ' : '\n');
      continue;
    }
    if (quote == '\'' && c == '\'') {  // the first of a doubled pair
      out += '\'';
      spaceFrom = std::string::npos;
      i += 2;
      continue;
    }
    if (quote == '\'' || c != '\\') {
      if (isBlankOrTab(c)) {
        if (spaceFrom == std::string::npos) spaceFrom = out.size();
      } else {
        spaceFrom = std::string::npos;
      }
      out += c;
      ++i;
      continue;
    }
    spaceFrom = std::string::npos;
    if (i + 1 >= s.size()) return invalid();
    const char e = s[i + 1];
    if (e == '\n') {  // an escaped line break joins the lines without a blank
      std::size_t emptyLines = 0;
      i = skipBreaks(s, i + 2, emptyLines);
      out.append(emptyLines, '\n');
      continue;
    }
    if (const int b = simpleEscape(e); b >= 0) {
      out += static_cast<char>(b);
      i += 2;
      continue;
    }
    long cp = namedEscape(e);
    std::size_t length = 2;
    if (cp < 0) {
      const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
      if (digits == 0) return invalid();
      cp = hexNumber(s, i + 2, digits);
      length += digits;
    }
    if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid();
    appendCodePoint(out, cp);
    i += length;
  }
  return out;
}

std::string_view unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

Result<std::string_view> readScalar(std::string_view s, bool comments, Texts& decoded) {
  const std::string_view t = trim(s);
  if (!t.empty() && (t.front() == '"' || t.front() == '\'')) {
    const std::size_t close = closingQuote(t, t.front(), 1);
    if (close != std::string_view::npos && (close + 1 == t.size() || (comments && isComment(t.substr(close + 1))))) {
      const std::string_view written = t.substr(0, close + 1);
      const std::string_view inner = written.substr(1, written.size() - 2);
      // Most quoted texts mean just what stands between their quotes.
      if (inner.find(written.front() == '"' ? '\\' : '\'') == std::string_view::npos) return inner;
      auto text = decodeQuoted(written);
      if (!text) return std::unexpected(std::move(text.error()));
      return decoded.emplace_back(std::move(*text));
    }
  }
  if (comments) s = s.substr(0, commentStart(s));
  return unquote(trim(s));
}

bool hasColonBlank(std::string_view s) {
  for (std::size_t colon = s.find(':'); colon != std::string_view::npos; colon = s.find(':', colon + 1)) {
    if (colon + 1 == s.size() || s[colon + 1] == ' ') return true;
  }
  return false;
}
