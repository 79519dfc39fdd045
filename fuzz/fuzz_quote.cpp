// quoteText on any bytes: the literal holds no raw control byte, is valid
// UTF-8 (so a log reader shows it whole) and decodes back to the input.
#include <cstddef>
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string q = quoteText(in);
  const auto decoded = decodeMessageText(q);
  check(decoded.has_value(), "quoteText output is a well-formed literal without raw control bytes");
  check(*decoded == in, "quoteText output decodes back to the input");
  check(validUtf8(q), "quoteText output is valid UTF-8");
  return 0;
}
