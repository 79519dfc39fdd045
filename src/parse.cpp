// The reader: cuts the server's answer into lines once and walks its three
// top-level keys. Section readers share that line list by index and hand back
// the last line they consumed, so every line is visited a bounded number of
// times however long the body is.
#include "parse.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "text.h"

namespace {

bool isIndent(char c) { return c == ' ' || c == '\t'; }

std::size_t indentation(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && isIndent(line[n])) ++n;
  return n;
}

std::size_t countLineFeeds(std::string_view body) {
  std::size_t feeds = 0;
  for (std::size_t at = body.find('\n'); at != std::string_view::npos; at = body.find('\n', at + 1)) ++feeds;
  return feeds;
}

Lines cutLines(std::string_view body) {
  Lines lines;
  lines.reserve(countLineFeeds(body) + 1);
  prefault(lines.data(), lines.capacity() * sizeof(std::string_view));
  std::size_t start = 0;
  for (std::size_t feed = body.find('\n'); feed != std::string_view::npos; feed = body.find('\n', start)) {
    lines.push_back(body.substr(start, feed - start));
    start = feed + 1;
  }
  lines.push_back(body.substr(start));
  return lines;
}

// Calls visit(item) for every comma-separated piece of a flow list's inner
// text that is not empty once trimmed and unquoted.
template <class Visit>
void forEachFlowItem(std::string_view inner, Visit visit) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = inner.find(',', start);
    const std::string_view piece =
        unquote(trim(inner.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (!piece.empty()) visit(piece);
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

// Walks the block below a "classes" key from line `first`, calling
// visit(index, trimmed text) for each entry line not deeper than the
// baseline, until visit returns false. Returns the index of the line that
// stopped the walk, or the number of lines.
template <class Visit>
std::size_t walkClassBlock(const Lines& lines, std::size_t first, Visit visit) {
  std::size_t baseline = 0;
  bool haveBaseline = false;
  std::size_t j = first;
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
    if (!visit(j, text)) break;
  }
  return j;
}

// As walkClassBlock for the block below a "parameters" key; every indented
// line is an entry, whatever its depth.
template <class Visit>
std::size_t walkParameterBlock(const Lines& lines, std::size_t first, Visit visit) {
  std::size_t j = first;
  for (; j < lines.size(); ++j) {
    const std::string_view line = lines[j];
    const std::string_view text = trim(line);
    if (text.empty()) continue;
    if (!isIndent(line.front())) break;
    if (!visit(j, text)) break;
  }
  return j;
}

// A parameter's place while the parameters are sorted: the first 16 bytes of
// its name packed big-endian (zero-padded), so that most comparisons stay
// inside one array instead of reaching into the body, and its index in
// document order.
struct SortKey {
  std::uint64_t high;
  std::uint64_t low;
  std::size_t index;
};

std::uint64_t packBytes(std::string_view s, std::size_t from) {
  std::uint64_t packed = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    packed <<= 8;
    if (i < s.size()) packed |= static_cast<unsigned char>(s[i]);
  }
  return packed;
}

// Entries in document order. The sort orders equal names by that order and
// keeps the last of each run, so the last entry for a name wins. Servers
// commonly send the names sorted and unique already: checked in one pass
// first.
void sortLastWins(std::vector<Parameter>& entries) {
  bool sorted = true;
  bool repeated = false;
  for (std::size_t i = 1; i < entries.size() && sorted; ++i) {
    // string_view compares bytes as unsigned char.
    const int c = entries[i - 1].name.compare(entries[i].name);
    sorted = c <= 0;
    repeated = repeated || c == 0;
  }
  if (sorted && !repeated) return;
  if (!sorted) {
    std::vector<SortKey> keys;
    keys.reserve(entries.size());
    prefault(keys.data(), entries.size() * sizeof(SortKey));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      keys.push_back({packBytes(entries[i].name, 0), packBytes(entries[i].name, 8), i});
    }
    std::ranges::sort(keys, [&](const SortKey& a, const SortKey& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      // A longer shared prefix, or zero bytes standing in for missing ones.
      if (const int c = entries[a.index].name.compare(entries[b.index].name); c != 0) return c < 0;
      return a.index < b.index;
    });
    // Position i takes entries[keys[i].index]: each cycle of that permutation
    // is moved round once, and a placed position points to itself.
    for (std::size_t start = 0; start < keys.size(); ++start) {
      if (keys[start].index == start) continue;
      const Parameter first = entries[start];
      std::size_t at = start;
      while (keys[at].index != start) {
        const std::size_t from = keys[at].index;
        entries[at] = entries[from];
        keys[at].index = at;
        at = from;
      }
      entries[at] = first;
      keys[at].index = at;
    }
  }
  // Keeps the last of each run of equal names, in place.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].name == entries[i].name) continue;
    entries[kept++] = entries[i];
  }
  entries.resize(kept);
}

// The indented lines of the block that walkParameterBlock walks from line
// `first`: its entries, and any blank lines that begin with a blank or tab.
// Room for the entries, found without trimming or splitting them.
std::size_t countIndented(const Lines& lines, std::size_t first) {
  std::size_t count = 0;
  for (std::size_t j = first; j < lines.size(); ++j) {
    const std::string_view line = lines[j];
    if (!line.empty() && isIndent(line.front())) {
      ++count;
    } else if (!trim(line).empty()) {
      break;
    }
  }
  return count;
}

// Stores a section reader's content in `field` and moves `i` to the last
// line it consumed, or gives back its error untouched.
template <class T>
std::optional<Error> take(Result<Section<T>> section, T& field, std::size_t& i) {
  if (!section) return std::move(section.error());
  field = std::move(section->content);
  i = section->last;
  return std::nullopt;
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

std::vector<std::string_view> splitFlowList(std::string_view s) {
  s = trim(s);
  if (s.starts_with('[')) s.remove_prefix(1);
  if (s.ends_with(']')) s.remove_suffix(1);
  s = trim(s);
  std::vector<std::string_view> items;
  if (s.empty()) return items;
  // Counted first: a run of commas must not reserve an item per comma.
  std::size_t count = 0;
  forEachFlowItem(s, [&](std::string_view) { ++count; });
  items.reserve(count);
  forEachFlowItem(s, [&](std::string_view item) { items.push_back(item); });
  return items;
}

Result<Section<std::vector<std::string_view>>> parseClasses(const Lines& lines, std::size_t keyIndex,
                                                            std::string_view inlineValue) {
  using Classes = Section<std::vector<std::string_view>>;
  const std::string_view value = trim(inlineValue);
  if (value == "{}" || value == "[]") return Classes{{}, keyIndex};
  if (value.starts_with('[') && value.ends_with(']')) return Classes{splitFlowList(value), keyIndex};
  if (!value.empty()) return fail("unsupported inline classes value: " + quoteText(value));

  std::size_t count = 0;
  const std::size_t end = walkClassBlock(lines, keyIndex + 1, [&](std::size_t, std::string_view) {
    ++count;
    return true;
  });
  Classes section;
  section.content.reserve(count);
  prefault(section.content.data(), count * sizeof(std::string_view));
  section.last = end - 1;

  std::size_t bad = lines.size();
  walkClassBlock(lines, keyIndex + 1, [&](std::size_t j, std::string_view text) {
    if (text == "-" || text.starts_with("- ")) {
      section.content.push_back(unquote(trim(text.substr(1))));
      return true;
    }
    const KeyValue kv = splitKV(text);
    if (!kv.ok) {
      bad = j;
      return false;
    }
    section.content.push_back(unquote(kv.key));
    return true;
  });
  if (bad != lines.size()) return fail("unexpected classes entry: " + quoteText(lines[bad]));
  return section;
}

Result<Section<std::vector<Parameter>>> parseParameters(const Lines& lines, std::size_t keyIndex,
                                                        std::string_view inlineValue) {
  using Parameters = Section<std::vector<Parameter>>;
  const std::string_view value = trim(inlineValue);
  if (value == "{}") return Parameters{{}, keyIndex};
  if (!value.empty()) return fail("unsupported inline parameters value: " + quoteText(value));

  Parameters section;
  section.content.reserve(countIndented(lines, keyIndex + 1));
  prefault(section.content.data(), section.content.capacity() * sizeof(Parameter));
  std::size_t bad = lines.size();
  const std::size_t end = walkParameterBlock(lines, keyIndex + 1, [&](std::size_t j, std::string_view text) {
    const KeyValue kv = splitKV(text);
    if (!kv.ok) {
      bad = j;
      return false;
    }
    section.content.push_back({unquote(kv.key), unquote(trim(kv.value))});
    return true;
  });
  if (bad != lines.size()) return fail("unexpected parameters entry: " + quoteText(lines[bad]));
  section.last = end - 1;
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
      auto error = take(parseClasses(lines, i, kv.value), node.classes, i);
      if (error) return std::unexpected(std::move(*error));
    } else if (kv.key == "parameters") {
      auto error = take(parseParameters(lines, i, kv.value), node.parameters, i);
      if (error) return std::unexpected(std::move(*error));
    } else if (kv.key == "environment") {
      node.environment = unquote(trim(kv.value));
      node.hasEnvironment = true;
    } else {
      return fail("unexpected top-level key " + quoteText(kv.key));
    }
  }
  return node;
}
