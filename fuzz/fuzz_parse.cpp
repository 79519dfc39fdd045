// parseCobbler on any body: a node, or exactly one of the reader's messages
// whose quoted part, cut after 1024 bytes with "..." following, decodes to
// text taken from the body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "parse.h"
#include "text.h"

namespace {

// Messages that quote a line of the body.
constexpr std::array<std::string_view, 7> kLinePrefixes = {
    "unexpected line: ",
    "unexpected top-level key ",
    "unsupported inline classes value: ",
    "unexpected classes entry: ",
    "unsupported inline parameters value: ",
    "unexpected parameters entry: ",
    "unsupported anchor, alias or tag: ",
};

// Messages that quote a decoded text or a scalar that may span lines.
constexpr std::array<std::string_view, 2> kTextPrefixes = {
    "invalid escape in quoted text: ",
    "text is not valid UTF-8: ",
};

constexpr std::size_t kMaxQuotedBytes = 1024;

// The text a message quotes, without the "..." that follows a cut one;
// nothing when the quoting is malformed or a cut text is not cut at the
// limit.
std::optional<std::string> quotedText(std::string_view quoted) {
  const bool cut = quoted.ends_with("...");
  if (cut) quoted.remove_suffix(3);
  auto text = decodeMessageText(quoted);
  if (text && (cut ? text->size() != kMaxQuotedBytes : text->size() > kMaxQuotedBytes)) return std::nullopt;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto node = parseCobbler(body);
  if (node) {
    check(node->hasEnvironment || node->environment.empty(), "environment is empty without hasEnvironment");
    check(isValidUTF8(node->environment), "every text is valid UTF-8");
    for (const auto& c : node->classes) check(isValidUTF8(c), "every text is valid UTF-8");
    for (const auto& p : node->parameters) {
      check(isValidUTF8(p.name) && isValidUTF8(p.value), "every text is valid UTF-8");
    }
    for (std::size_t i = 1; i < node->parameters.size(); ++i) {
      check(node->parameters[i - 1].name < node->parameters[i].name, "parameter names unique and in byte order");
    }
    return 0;
  }
  const Error& err = node.error();
  std::size_t matched = 0;
  for (auto prefix : kTextPrefixes) {
    if (!std::string_view(err.message).starts_with(prefix)) continue;
    ++matched;
    check(quotedText(std::string_view(err.message).substr(prefix.size())).has_value(),
          "message ends in one well-formed quoted text");
  }
  for (auto prefix : kLinePrefixes) {
    if (!std::string_view(err.message).starts_with(prefix)) continue;
    ++matched;
    const auto quoted = quotedText(std::string_view(err.message).substr(prefix.size()));
    check(quoted.has_value(), "message ends in one well-formed quoted text");
    check(body.find(*quoted) != std::string_view::npos, "the quoted text comes from the body");
    check(quoted->find('\n') == std::string::npos, "the quoted text lies within one line");
  }
  check(matched == 1, "the error is one of the reader's messages");
  return 0;
}
