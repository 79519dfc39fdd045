// Helpers shared by the fuzz targets: a failed property aborts, so libFuzzer
// records the input as a crash; and a decoder for the "%q" message quoting.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

inline void check(bool ok, const char* property) {
  if (ok) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

namespace detail {

inline std::optional<std::uint32_t> hexValue(std::string_view s) {
  std::uint32_t v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return std::nullopt;  // upper-case digits are not the quoting's form
    }
  }
  return v;
}

inline bool appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    return false;
  }
  return true;
}

}  // namespace detail

// The bytes that quoteText turned into `q`, or nothing when `q` is not a
// well-formed quoted literal: a raw control byte or double quote inside, an
// unknown escape, a short or upper-case hex escape.
inline std::optional<std::string> decodeMessageText(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < q.size();) {
    const auto c = static_cast<unsigned char>(q[i]);
    if (c < 0x20 || c == 0x7F || c == '"') return std::nullopt;
    if (c != '\\') {
      out += q[i++];
      continue;
    }
    if (i + 1 >= q.size()) return std::nullopt;
    const char e = q[i + 1];
    i += 2;
    std::size_t digits = 0;
    switch (e) {
      case '"': out += '"'; continue;
      case '\\': out += '\\'; continue;
      case 'a': out += '\a'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'v': out += '\v'; continue;
      case 'x': digits = 2; break;
      case 'u': digits = 4; break;
      case 'U': digits = 8; break;
      default: return std::nullopt;
    }
    if (i + digits > q.size()) return std::nullopt;
    const auto v = detail::hexValue(q.substr(i, digits));
    if (!v) return std::nullopt;
    i += digits;
    if (e == 'x') {
      out += static_cast<char>(*v);
    } else if (!detail::appendUtf8(out, *v)) {
      return std::nullopt;
    }
  }
  return out;
}
