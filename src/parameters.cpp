// The default reading's "parameters" section: `name: value` entries read
// flat as texts, the last of a name winning, kept in name order in bounded
// memory however often names repeat, and counted against the length of the
// document they will make.
#include "parameters.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "names.h"
#include "quoted.h"
#include "layout.h"
#include "text.h"

namespace reader {

namespace {

// At most how many entries the parameters block from `at` holds: its
// indented lines that hold a colon ending them or followed by a blank. Room
// for that many, reserved at once, is never copied as the entries grow, and
// costs memory only where entries are written.
std::size_t countEntryLines(std::string_view body, std::size_t at) {
  std::size_t count = 0;
  while (at <= body.size()) {
    const Line line = lineAt(body, at);
    at = line.next;
    if (line.text.empty()) continue;
    if (isBlankOrTab(line.text.front())) {
      if (hasColonBlank(line.text)) ++count;
    } else if (line.text.front() != '#' && !trim(line.text).empty()) {
      break;
    }
  }
  return count;
}

// Past this many entries, parameters given again are dropped as the walk
// goes, so that an answer naming a few over and over stays small.
constexpr std::size_t kFirstCompaction = std::size_t{1} << 20;

// The writer writes its own enc_role, and enc_env too when the node names an
// environment: the server's entries of those names may not reach the document.
bool reachesDocument(std::string_view name) { return name != layout::kRoleName && name != layout::kEnvName; }

// What the section's entries put in the document at the least. Their most,
// from their lengths alone, spares counting characters in the usual answer.
Result<void> countEntries(SectionBound& bound, const std::vector<Parameter>& entries, std::size_t at) {
  std::size_t most = layout::kFixedLines;
  for (const Parameter& p : entries) most += layout::mostEntry(p.name, p.value);
  if (most <= kMaxDocumentCharacters) return {};
  std::size_t least = layout::kFixedLines;
  for (const Parameter& p : entries) {
    if (reachesDocument(p.name)) least += layout::leastEntry(p.name, p.value);
  }
  bound.reset(least);
  return bound.add(0, at);
}

}  // namespace

Result<Section<std::vector<Parameter>>> parseParameters(std::string_view body, std::size_t keyLine,
                                                        Texts& decoded, EarlyRefusal refusal) {
  using Parameters = Section<std::vector<Parameter>>;
  const Line key = lineAt(body, keyLine);
  const std::string_view inlineValue = splitKV(key.text).value;
  const std::string_view inlineText = trimBlanks(inlineValue.substr(0, commentStart(inlineValue)));
  if (inlineText == "{}") return Parameters{{}, key.next};
  if (!inlineText.empty()) return fail("unsupported inline parameters value: " + quoteText(inlineText));

  Parameters section;
  section.content.reserve(countEntryLines(body, key.next));
  std::size_t compactAt = kFirstCompaction;
  // Names given again add nothing to the bound. Until the entries could pass
  // the limit counted with them, no set of the names is needed.
  SectionBound bound(body, "parameters", refusal);
  std::size_t withRepeats = layout::kFixedLines;
  std::optional<std::unordered_set<std::string_view>> counted;
  std::size_t at = key.next;
  while (at <= body.size()) {
    const Line line = lineAt(body, at);
    const std::string_view text = trim(line.text);
    if (text.empty() || text.front() == '#') {
      at = line.next;
      continue;
    }
    if (!isBlankOrTab(line.text.front())) break;
    const Entry entry = splitEntry(text);
    // `- a: b` is a list item holding a mapping to YAML, no name `- a`, and
    // `{a: 1}: b` a flow collection, no name `{a`.
    if (!entry.ok || hasColonTab(entry.key) || isCollectionItem(text)) {
      return fail("unexpected parameters entry: " + quoteText(line.text));
    }
    // The value as written to its line's end: an escaped blank or Unicode
    // white space there stays where the value folds onto the next line.
    const std::string_view written = line.text.substr(static_cast<std::size_t>(entry.value.data() - line.text.data()));
    if (isNodeProperty(entry.key)) return unsupportedProperty(line.text);
    auto name = readScalar(entry.key, false, decoded);
    if (!name) return std::unexpected(std::move(name.error()));
    auto value = readValue(body, line, written, false, "unexpected parameters entry: ", decoded);
    if (!value) return std::unexpected(std::move(value.error()));
    at = value->next;
    section.content.push_back({*name, value->content});
    if (reachesDocument(*name)) {
      Result<void> fits;
      if (!counted) withRepeats += layout::leastEntry(*name);
      if (counted) {
        if (counted->insert(*name).second) fits = bound.add(layout::leastEntry(*name), line.begin);
      } else if (withRepeats > kMaxDocumentCharacters) {
        counted.emplace();
        for (const Parameter& p : section.content) {
          if (reachesDocument(p.name) && counted->insert(p.name).second) {
            bound.reset(bound.total() + layout::leastEntry(p.name));
          }
        }
        fits = bound.add(0, line.begin);
      }
      if (!fits) return std::unexpected(std::move(fits.error()));
    }
    if (section.content.size() == compactAt) {
      orderNames(section.content);
      compactAt = std::max(compactAt, 4 * section.content.size());
    }
  }
  section.next = at;
  orderNames(section.content);
  // The values are the section's own now: its last line counts them.
  if (auto fits = countEntries(bound, section.content, std::min(at, body.size()) - 1); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  return section;
}

}  // namespace reader
