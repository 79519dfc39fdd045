// The reader: walks the server's answer over its three top-level keys. Lines
// are found as the walk reaches them and named by where they begin in the
// body, so that reading costs memory for the texts it keeps and none for
// each line. Section readers hand back where they stopped, so every line is
// visited a bounded number of times however long the body is.
#include "parse.h"

#include <functional>
#include <optional>
#include <utility>

#include "classes.h"
#include "lines.h"
#include "parameters.h"
#include "text.h"

using reader::KeyValue;
using reader::Line;
using reader::Section;

namespace {

// Where the body's first line break other than a line feed lies: a
// carriage return before neither a line feed nor the body's end, U+0085,
// U+2028 or U+2029; npos when it holds none. YAML ends a line at each, where
// the lines here end only at line feeds. Each kind is found with memchr, so
// that the usual body, which holds none, costs three quick passes.
std::size_t findOtherBreak(std::string_view body) {
  std::size_t first = std::string_view::npos;
  const auto scan = [&](char lead, auto isBreak) {
    for (std::size_t at = body.find(lead); at < first; at = body.find(lead, at + 1)) {
      if (isBreak(body.substr(at + 1))) first = at;
    }
  };
  scan('\r', [](std::string_view rest) { return !rest.empty() && rest.front() != '\n'; });
  scan('\xC2', [](std::string_view rest) { return rest.starts_with('\x85'); });
  scan('\xE2', [](std::string_view rest) { return rest.starts_with("\x80\xA8") || rest.starts_with("\x80\xA9"); });
  return first;
}

// Puppet's readers take such a text apart differently (one rejects the
// node, the other replaces the bytes), so none is passed on. When the whole
// body is valid, the texts that view it are too: the reader cuts texts only
// at ASCII bytes and whole white-space characters. Decoded texts are always
// checked.
std::optional<Error> findInvalidUTF8(const cobblerNode& node, std::string_view body) {
  const auto invalid = [](std::string_view text) {
    return std::optional<Error>(Error{"text is not valid UTF-8: " + quoteText(text)});
  };
  const bool bodyValid = isValidUTF8(body);
  const auto valid = [&](std::string_view text) {
    const std::less_equal<const char*> atMost;
    const bool inBody =
        atMost(body.data(), text.data()) && atMost(text.data() + text.size(), body.data() + body.size());
    return (bodyValid && inBody) || isValidUTF8(text);
  };
  for (const auto& c : node.classes) {
    if (!valid(c)) return invalid(c);
  }
  if (!valid(node.environment)) return invalid(node.environment);
  for (const Parameter& p : node.parameters) {
    if (!valid(p.name)) return invalid(p.name);
    if (!valid(p.value)) return invalid(p.value);
  }
  return std::nullopt;
}

// Stores a section reader's content in `field` and moves `at` to where it
// stopped; false when the reader failed.
template <class T>
bool take(Result<Section<T>>& section, T& field, std::size_t& at) {
  if (!section) return false;
  field = std::move(section->content);
  at = section->next;
  return true;
}

}  // namespace

Result<cobblerNode> parseCobbler(std::string_view body, EarlyRefusal refusal) {
  if (const std::size_t odd = findOtherBreak(body); odd != std::string_view::npos) {
    const std::size_t begin = body.rfind('\n', odd);
    const std::size_t start = begin == std::string_view::npos ? 0 : begin + 1;
    return fail("unexpected line: " + quoteText(reader::lineAt(body, start).text));
  }
  cobblerNode node;
  reader::ClassesReading classes{refusal};
  std::size_t at = 0;
  while (at <= body.size()) {
    const Line line = reader::lineAt(body, at);
    at = line.next;
    // Indented lines carry nothing at the top level, whatever left them here.
    if (trim(line.text).empty() || isBlankOrTab(line.text.front()) || line.text.front() == '#') continue;
    const KeyValue kv = reader::splitKV(line.text);
    if (!kv.ok || reader::hasColonTab(kv.key)) return fail("unexpected line: " + quoteText(line.text));
    if (kv.key == "classes") {
      auto section = reader::parseClasses(body, line.begin, node.decoded, classes);
      if (!take(section, node.classes, at)) return std::unexpected(std::move(section.error()));
    } else if (kv.key == "parameters") {
      auto section = reader::parseParameters(body, line.begin, node.decoded, refusal);
      if (!take(section, node.parameters, at)) return std::unexpected(std::move(section.error()));
    } else if (kv.key == "environment") {
      auto environment = reader::readValue(body, line, kv.value, false, "unexpected line: ", node.decoded);
      if (!environment) return std::unexpected(std::move(environment.error()));
      node.environment = environment->content;
      node.hasEnvironment = true;
      at = environment->next;
    } else {
      return fail("unexpected top-level key " + quoteText(kv.key));
    }
  }
  if (auto error = findInvalidUTF8(node, body)) return std::unexpected(std::move(*error));
  return node;
}

Result<cobblerNode> parseCobbler(std::string_view body) { return parseCobbler(body, EarlyRefusal::On); }
