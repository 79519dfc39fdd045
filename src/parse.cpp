// The reader: cuts the server's answer into lines once and walks its three
// top-level keys. Section readers share that line list by index and hand back
// the last line they consumed, so every line is visited a bounded number of
// times however long the body is.
#include "parse.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "quoted.h"
#include "text.h"

namespace {

std::size_t indentation(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && isBlankOrTab(line[n])) ++n;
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

// A line without its final carriage return: the two end a line together.
std::string_view withoutCR(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The index of the next line from `j` that is not blank, or the number of
// lines.
std::size_t nextContent(const Lines& lines, std::size_t j) {
  while (j < lines.size() && trim(lines[j]).empty()) ++j;
  return j;
}

struct Entry {
  std::string_view key;    // as written, trimmed
  std::string_view value;  // everything after the colon, untrimmed
  bool ok = false;
};

// A trimmed "key: value" line. A key in quotes ends at its closing quote,
// so that a colon inside it does not split the line; otherwise as splitKV.
Entry splitEntry(std::string_view text) {
  if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    const std::size_t close = closingQuote(text, text.front(), 1);
    if (close != std::string_view::npos) {
      std::size_t colon = close + 1;
      while (colon < text.size() && isBlankOrTab(text[colon])) ++colon;
      if (colon < text.size() && text[colon] == ':' && (colon + 1 == text.size() || text[colon + 1] == ' ')) {
        return {text.substr(0, close + 1), text.substr(colon + 1), true};
      }
    }
  }
  const KeyValue kv = splitKV(text);
  return {kv.key, kv.value, kv.ok};
}

// Folds onto `value`, when it is a plain value of its own line (`written`,
// all after its colon or dash), the lines after lines[entry] that continue
// it: indented deeper than the entry and holding no colon-blank, nor, where
// `item` (below a list item or a top-level key), beginning a list item.
// Returns the index of the last line consumed.
std::size_t continuePlain(const Lines& lines, std::size_t entry, std::string_view written, bool item,
                          std::string_view& value, Texts& decoded) {
  const std::string_view first = trim(written);
  if (first.empty() || first.front() == '"' || first.front() == '\'' ||
      commentStart(written) != std::string_view::npos) {
    return entry;
  }
  const std::size_t depth = indentation(lines[entry]);
  std::size_t last = entry;
  std::string* folded = nullptr;
  for (std::size_t j = nextContent(lines, entry + 1); j < lines.size(); j = nextContent(lines, j + 1)) {
    const std::string_view line = lines[j];
    const std::string_view text = trim(line);
    if (indentation(line) <= depth || hasColonBlank(text) || text.starts_with('#')) break;
    if (item && (text == "-" || text.starts_with("- "))) break;
    if (folded == nullptr) folded = &decoded.emplace_back(value);
    const std::size_t emptyLines = j - last - 1;
    folded->append(emptyLines == 0 ? std::size_t{1} : emptyLines, emptyLines == 0 ? ' ' : '\n');
    const std::size_t comment = commentStart(text);
    *folded += trim(text.substr(0, comment));
    last = j;
    if (comment != std::string_view::npos) break;
  }
  if (folded != nullptr) value = *folded;
  return last;
}

// The value that opens on lines[j] as `value` (all after its colon or dash),
// and the index of its last line. The server's dumper folds long texts over
// the lines below, indented deeper than lines[j]: a plain value continues as
// continuePlain says; a quoted value that does not close on its line
// continues until its closing quote. When none of those lines closes it, or
// more than a comment follows the closing quote, the read fails with
// `unclosed` and lines[j].
Result<Section<std::string_view>> readValue(const Lines& lines, std::size_t j, std::string_view value, bool item,
                                            std::string_view unclosed, Texts& decoded) {
  const std::string_view first = trim(value);
  const std::size_t depth = indentation(lines[j]);
  const bool opened = (first.starts_with('"') || first.starts_with('\'')) &&
                      closingQuote(first, first.front(), 1) == std::string_view::npos;
  const std::size_t next = opened ? nextContent(lines, j + 1) : lines.size();
  if (next == lines.size() || indentation(lines[next]) <= depth) {
    auto text = readScalar(value, true, decoded);
    if (!text) return std::unexpected(std::move(text.error()));
    const std::size_t last = continuePlain(lines, j, value, item, *text, decoded);
    return Section<std::string_view>{*text, last};
  }
  // From the opening quote, blanks at the end included: only folding drops them.
  std::string written(withoutCR(value.substr(static_cast<std::size_t>(first.data() - value.data()))));
  for (std::size_t k = j + 1; k < lines.size(); ++k) {
    const std::string_view line = withoutCR(lines[k]);
    if (!trim(line).empty() && indentation(line) <= depth) break;
    written += '\n';
    const std::size_t close = closingQuote(line, first.front(), 0);
    if (close == std::string_view::npos) {
      written += line;
      continue;
    }
    if (close + 1 != line.size() && !isComment(line.substr(close + 1))) break;
    written += line.substr(0, close + 1);
    auto text = decodeQuoted(written);
    if (!text) return std::unexpected(std::move(text.error()));
    return Section<std::string_view>{decoded.emplace_back(std::move(*text)), k};
  }
  return fail(std::string(unclosed) + quoteText(lines[j]));
}

// Entries in document order become unique names in ascending byte order;
// the stable sort keeps equal names in document order, so the last wins.
// The server's dumper sends the names sorted already, which costs one look.
void sortLastWins(std::vector<Parameter>& entries) {
  if (!std::ranges::is_sorted(entries, {}, &Parameter::name)) std::ranges::stable_sort(entries, {}, &Parameter::name);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].name == entries[i].name) continue;
    entries[kept] = entries[i];
    ++kept;
  }
  entries.resize(kept);
}

// Puppet's readers take such a text apart differently (one rejects the
// node, the other replaces the bytes), so none is passed on.
std::optional<Error> findInvalidUTF8(const cobblerNode& node) {
  const auto invalid = [](std::string_view text) {
    return std::optional<Error>(Error{"text is not valid UTF-8: " + quoteText(text)});
  };
  for (const auto& c : node.classes) {
    if (!isValidUTF8(c)) return invalid(c);
  }
  if (!isValidUTF8(node.environment)) return invalid(node.environment);
  for (const Parameter& p : node.parameters) {
    if (!isValidUTF8(p.name)) return invalid(p.name);
    if (!isValidUTF8(p.value)) return invalid(p.value);
  }
  return std::nullopt;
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

Result<std::vector<std::string_view>> splitFlowList(std::string_view s, Texts& decoded) {
  s = trim(s);
  if (s.starts_with('[')) s.remove_prefix(1);
  if (s.ends_with(']')) s.remove_suffix(1);
  s = trim(s);
  std::vector<std::string_view> items;
  if (s.empty()) return items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = s.find(',', start);
    auto piece = readScalar(s.substr(start, comma == std::string_view::npos ? comma : comma - start), false, decoded);
    if (!piece) return std::unexpected(std::move(piece.error()));
    if (!piece->empty()) items.push_back(*piece);
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

Result<Section<std::vector<std::string_view>>> parseClasses(const Lines& lines, std::size_t keyIndex,
                                                            std::string_view inlineValue, Texts& decoded) {
  using Classes = Section<std::vector<std::string_view>>;
  const std::string_view value = trim(inlineValue.substr(0, commentStart(inlineValue)));
  if (value == "{}" || value == "[]") return Classes{{}, keyIndex};
  if (value.starts_with('[') && value.ends_with(']')) {
    auto items = splitFlowList(value, decoded);
    if (!items) return std::unexpected(std::move(items.error()));
    return Classes{std::move(*items), keyIndex};
  }
  if (!value.empty()) return fail("unsupported inline classes value: " + quoteText(value));

  Classes section;
  // Room for an entry on every line left: pages never written cost nothing,
  // while regrowing would copy every entry made so far.
  section.content.reserve(lines.size() - keyIndex - 1);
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
      auto item = readValue(lines, j, line.substr(line.find('-') + 1), true, "unexpected classes entry: ", decoded);
      if (!item) return std::unexpected(std::move(item.error()));
      section.content.push_back(item->content);
      j = item->last;
      continue;
    }
    const Entry entry = splitEntry(text);
    if (!entry.ok) return fail("unexpected classes entry: " + quoteText(line));
    auto name = readScalar(entry.key, false, decoded);
    if (!name) return std::unexpected(std::move(name.error()));
    section.content.push_back(*name);
  }
  section.last = j - 1;
  return section;
}

Result<Section<std::vector<Parameter>>> parseParameters(const Lines& lines, std::size_t keyIndex,
                                                        std::string_view inlineValue, Texts& decoded) {
  using Parameters = Section<std::vector<Parameter>>;
  const std::string_view inlineText = trim(inlineValue.substr(0, commentStart(inlineValue)));
  if (inlineText == "{}") return Parameters{{}, keyIndex};
  if (!inlineText.empty()) return fail("unsupported inline parameters value: " + quoteText(inlineText));

  Parameters section;
  section.content.reserve(lines.size() - keyIndex - 1);  // as for classes
  std::size_t j = keyIndex + 1;
  for (; j < lines.size(); ++j) {
    const std::string_view line = lines[j];
    const std::string_view text = trim(line);
    if (text.empty()) continue;
    if (!isBlankOrTab(line.front())) break;
    const auto unexpected = [&] { return fail("unexpected parameters entry: " + quoteText(line)); };
    const Entry entry = splitEntry(text);
    if (!entry.ok) return unexpected();
    auto name = readScalar(entry.key, false, decoded);
    if (!name) return std::unexpected(std::move(name.error()));
    auto value = readValue(lines, j, entry.value, false, "unexpected parameters entry: ", decoded);
    if (!value) return std::unexpected(std::move(value.error()));
    j = value->last;
    section.content.push_back({*name, value->content});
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
    if (trim(line).empty() || isBlankOrTab(line.front())) continue;
    const KeyValue kv = splitKV(line);
    if (!kv.ok) return fail("unexpected line: " + quoteText(line));
    if (kv.key == "classes") {
      auto section = parseClasses(lines, i, kv.value, node.decoded);
      if (!take(section, node.classes, i)) return std::unexpected(std::move(section.error()));
    } else if (kv.key == "parameters") {
      auto section = parseParameters(lines, i, kv.value, node.decoded);
      if (!take(section, node.parameters, i)) return std::unexpected(std::move(section.error()));
    } else if (kv.key == "environment") {
      auto environment = readValue(lines, i, kv.value, true, "unexpected line: ", node.decoded);
      if (!environment) return std::unexpected(std::move(environment.error()));
      node.environment = environment->content;
      node.hasEnvironment = true;
      i = environment->last;
    } else {
      return fail("unexpected top-level key " + quoteText(kv.key));
    }
  }
  if (auto error = findInvalidUTF8(node)) return std::unexpected(std::move(*error));
  return node;
}
