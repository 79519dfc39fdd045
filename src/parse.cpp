// The reader: cuts the server's answer into lines once and walks its three
// top-level keys. Section readers share that line list by index and hand back
// the last line they consumed, so every line is visited a bounded number of
// times however long the body is.
#include "parse.h"

#include <algorithm>
#include <utility>

#include "text.h"

namespace {

bool isIndent(char c) { return c == ' ' || c == '\t'; }

std::size_t indentation(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && isIndent(line[n])) ++n;
  return n;
}

Lines cutLines(std::string_view body) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t feed = body.find('\n'); feed != std::string_view::npos; feed = body.find('\n', start)) {
    lines.push_back(body.substr(start, feed - start));
    start = feed + 1;
  }
  lines.push_back(body.substr(start));
  return lines;
}

// Entries in document order become unique names in ascending byte order;
// the stable sort keeps equal names in document order, so the last wins.
void sortLastWins(std::vector<Parameter>& entries) {
  std::ranges::stable_sort(entries, {}, &Parameter::name);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].name == entries[i].name) continue;
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.resize(kept);
}

// Stores a section reader's content in `field` and moves `i` to the last
// line it consumed; false when the reader failed.
template <class T>
bool take(Result<Section<T>>& section, T& field, std::size_t& i) {
  if (!section) return false;
  field = std::move(section->content);
  i = section->last;
  return true;
}

}  // namespace

KeyValue splitKV(std::string_view s) {
  for (std::size_t colon = s.find(':'); colon != std::string_view::npos; colon = s.find(':', colon + 1)) {
    if (colon + 1 != s.size() && s[colon + 1] != ' ') continue;
    const std::string_view key = trim(s.substr(0, colon));
    if (key.empty()) return {};
    return {key, s.substr(colon + 1), true};
  }
  return {};
}

std::string_view unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

std::vector<std::string> splitFlowList(std::string_view s) {
  s = trim(s);
  if (s.starts_with('[')) s.remove_prefix(1);
  if (s.ends_with(']')) s.remove_suffix(1);
  s = trim(s);
  std::vector<std::string> items;
  if (s.empty()) return items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = s.find(',', start);
    const std::string_view piece = unquote(trim(s.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (!piece.empty()) items.emplace_back(piece);
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

Result<Section<std::vector<std::string>>> parseClasses(const Lines& lines, std::size_t keyIndex,
                                                       std::string_view inlineValue) {
  using Classes = Section<std::vector<std::string>>;
  const std::string_view value = trim(inlineValue);
  if (value == "{}" || value == "[]") return Classes{{}, keyIndex};
  if (value.starts_with('[') && value.ends_with(']')) return Classes{splitFlowList(value), keyIndex};
  if (!value.empty()) return fail("unsupported inline classes value: " + quoteText(value));

  Classes section;
  std::size_t baseline = 0;
  bool haveBaseline = false;
  std::size_t j = keyIndex + 1;
  for (; j < lines.size(); ++j) {
    const std::string_view line = lines[j];
    const std::string_view text = trim(line);
    if (text.empty()) continue;
    const std::size_t depth = indentation(line);
    // Items written flush under the key ("- web") still belong to the block.
    if (depth == 0 && !text.starts_with('-')) break;
    if (!haveBaseline) {
      baseline = depth;
      haveBaseline = true;
    }
    // Deeper lines are a mapping entry's value or a nested list: not classes.
    if (depth > baseline) continue;
    if (text == "-" || text.starts_with("- ")) {
      section.content.emplace_back(unquote(trim(text.substr(1))));
      continue;
    }
    const KeyValue kv = splitKV(text);
    if (!kv.ok) return fail("unexpected classes entry: " + quoteText(line));
    section.content.emplace_back(unquote(kv.key));
  }
  section.last = j - 1;
  return section;
}

Result<Section<std::vector<Parameter>>> parseParameters(const Lines& lines, std::size_t keyIndex,
                                                        std::string_view inlineValue) {
  using Parameters = Section<std::vector<Parameter>>;
  const std::string_view value = trim(inlineValue);
  if (value == "{}") return Parameters{{}, keyIndex};
  if (!value.empty()) return fail("unsupported inline parameters value: " + quoteText(value));

  Parameters section;
  std::size_t j = keyIndex + 1;
  for (; j < lines.size(); ++j) {
    const std::string_view line = lines[j];
    const std::string_view text = trim(line);
    if (text.empty()) continue;
    if (!isIndent(line.front())) break;
    const KeyValue kv = splitKV(text);
    if (!kv.ok) return fail("unexpected parameters entry: " + quoteText(line));
    section.content.push_back({std::string(unquote(kv.key)), std::string(unquote(trim(kv.value)))});
  }
  section.last = j - 1;
  sortLastWins(section.content);
  return section;
}

Result<cobblerNode> parseCobbler(std::string_view body) {
  const Lines lines = cutLines(body);
  cobblerNode node;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Indented lines carry nothing at the top level, whatever left them here.
    if (trim(line).empty() || isIndent(line.front())) continue;
    const KeyValue kv = splitKV(line);
    if (!kv.ok) return fail("unexpected line: " + quoteText(line));
    if (kv.key == "classes") {
      auto section = parseClasses(lines, i, kv.value);
      if (!take(section, node.classes, i)) return std::unexpected(std::move(section.error()));
    } else if (kv.key == "parameters") {
      auto section = parseParameters(lines, i, kv.value);
      if (!take(section, node.parameters, i)) return std::unexpected(std::move(section.error()));
    } else if (kv.key == "environment") {
      node.environment = unquote(trim(kv.value));
      node.hasEnvironment = true;
    } else {
      return fail("unexpected top-level key " + quoteText(kv.key));
    }
  }
  return node;
}
