// quoteText on any bytes: the literal holds no raw control byte, is valid
// UTF-8 (so a log reader shows it whole) and decodes back to the input's
// first 1024 bytes, "..." following when there were more. showText is the
// same text without the quotes, '"' and '\' unescaped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <utf8proc.h>

#include "check.h"
#include "text.h"

namespace {

bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  auto left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// The inside of a quoteText literal with only its \" and \\ undone.
std::string withQuotesUnescaped(std::string_view literal) {
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\' && i + 1 < literal.size()) {
      const char next = literal[++i];
      if (next != '"' && next != '\\') out += '\\';
      out += next;
      continue;
    }
    out += literal[i];
  }
  return out;
}

constexpr std::size_t kShown = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const bool cut = in.size() > kShown;
  const std::string q = quoteText(in);
  std::string_view literal = q;
  if (cut) {
    check(literal.ends_with("..."), "a text longer than the limit is followed by ...");
    literal.remove_suffix(3);
  }
  const auto decoded = decodeMessageText(literal);
  check(decoded.has_value(), "quoteText output is a well-formed literal without raw control bytes");
  check(*decoded == in.substr(0, kShown), "quoteText output decodes back to the input's first 1024 bytes");
  check(validUtf8(q), "quoteText output is valid UTF-8");
  const std::string shown = showText(in);
  check(shown == withQuotesUnescaped(literal.substr(1, literal.size() - 2)) + (cut ? "..." : ""),
        "showText is quoteText's text without the quotes");
  return 0;
}
