// Trimming and message quoting: byte-exact rules, so users see the same text
// in every message however odd the server's answer.
#include "text.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace {

// Length of the white-space character that `s` begins with, or 0.
std::size_t leadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (isAsciiSpace(s[0])) return 1;
  if (s.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(s[1]);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  }
  if (s.size() < 3) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  const auto b2 = static_cast<unsigned char>(s[2]);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;
  if (b0 == 0xE2 && b1 == 0x80) return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
  if (b0 == 0xE2 && b1 == 0x81) return b2 == 0x9F ? 3 : 0;
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
  return 0;
}

// Length of the white-space character that `s` ends with, or 0. Matching the
// exact encoding at the end is enough: the bytes before it cannot change how
// a well-formed final character decodes.
std::size_t trailingSpace(std::string_view s) {
  if (s.empty()) return 0;
  if (isAsciiSpace(s.back())) return 1;
  for (std::size_t n : {std::size_t{2}, std::size_t{3}}) {
    if (s.size() >= n && leadingSpace(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

// Letters, marks, numbers, punctuation and symbols, and the ASCII blank.
bool isPrintable(utf8proc_int32_t cp) {
  if (cp == ' ') return true;
  const auto cat = utf8proc_category(cp);
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

// Appends `s` as a double-quoted literal holds it, without the quotes:
// controls, invalid UTF-8 bytes and unprintable characters escaped; `"` and
// `\` too when `quotes`.
void appendEscaped(std::string& out, std::string_view s, bool quotes) {
  out.reserve(out.size() + s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"':
        case '\\':
          if (quotes) out += '\\';
          out += static_cast<char>(c);
          continue;
        case '\a': out += "\\a"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\v': out += "\\v"; continue;
        default: break;
      }
      if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        appendHex(out, c, 2, false);
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    utf8proc_int32_t cp = 0;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i);
    const auto n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      // One invalid byte at a time, so the next byte gets its own chance.
      out += "\\x";
      appendHex(out, c, 2, false);
      ++i;
      continue;
    }
    const auto len = static_cast<std::size_t>(n);
    if (isPrintable(cp)) {
      out.append(s.substr(i, len));
    } else if (cp < 0x10000) {
      out += "\\u";
      appendHex(out, static_cast<std::uint32_t>(cp), 4, false);
    } else {
      out += "\\U";
      appendHex(out, static_cast<std::uint32_t>(cp), 8, false);
    }
    i += len;
  }
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  // Indentation and the blank after a colon: ASCII, taken in a tight loop.
  while (!s.empty() && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back())) s.remove_suffix(1);
  if (!s.empty() && isVisibleAscii(s.front()) && isVisibleAscii(s.back())) return s;
  for (std::size_t n = leadingSpace(s); n != 0; n = leadingSpace(s)) s.remove_prefix(n);
  for (std::size_t n = trailingSpace(s); n != 0; n = trailingSpace(s)) s.remove_suffix(n);
  return s;
}

bool isValidUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes at a time: most texts are ASCII all through.
    if (i + 8 <= s.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, sizeof word);
      if ((word & 0x8080808080808080U) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i);
    const auto n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

bool holdsSpaceOrControl(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c <= 0x20 || c == 0x7F || leadingSpace(s.substr(i)) != 0) return true;
    // C1 controls, U+0080 to U+009F.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::string quoteText(std::string_view s) {
  std::string out = "\"";
  appendEscaped(out, s.substr(0, kMaxQuoted), true);
  out += '"';
  if (s.size() > kMaxQuoted) out += "...";
  return out;
}

std::string showText(std::string_view s) {
  std::string out;
  appendEscaped(out, s.substr(0, kMaxQuoted), false);
  if (s.size() > kMaxQuoted) out += "...";
  return out;
}

void appendHex(std::string& out, unsigned long v, int digits, bool upper) {
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(v >> shift) & 0xF];
}
