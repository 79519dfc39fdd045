// The default reading's "classes" section, as YAML reads it or refused: a
// block list of names, a mapping of classes whose parameters are passed over
// wherever their lines go, or an inline list; each class counted against the
// length of the document it will make.
#include "classes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

#include "quoted.h"
#include "text.h"

namespace reader {

namespace {

// True when YAML reads an item of the inline list `s` (within its brackets)
// as a one-pair mapping. Items are cut as YAML cuts them, a comma inside
// quotes belonging to the quoted text (`'a, b': c`).
bool holdsPairItem(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const std::string_view rest = trim(s.substr(start));
    std::size_t end = 0;  // where the item ends in `rest`
    if (rest.starts_with('\'') || rest.starts_with('"')) {
      end = closingQuote(rest, rest.front(), 1);
      if (end == std::string_view::npos) return false;
      ++end;
    }
    end = rest.find(',', end);
    const std::string_view item = trim(rest.substr(0, end));
    if (isPairItem(item) || isExplicitKey(item)) return true;
    if (end == std::string_view::npos) return false;
    start = static_cast<std::size_t>(rest.data() - s.data()) + end + 1;
  }
  return false;
}

// What the lines below a class's name in a classes mapping may hold: its
// value, when its line holds none, or the list that is its value.
enum class Below : std::uint8_t { Nothing, Value, List };

// Where the lines of a class's parameters end when they begin with `value`
// (trimmed, within `body`; `next` begins the line after value's) in flow
// style or quoted: such a value may go on over lines at any depth, which are
// no classes. A flow collection that never closes, or that text follows,
// YAML refuses: `flowsClosed` then becomes false, the lines are read as
// before, and no later collection is looked for.
Result<std::size_t> passParameters(std::string_view body, std::string_view value, std::size_t next,
                                   bool& flowsClosed, Texts& decoded) {
  if (flowsClosed && (value.starts_with('{') || value.starts_with('['))) {
    const std::size_t end = flowEnd(body, static_cast<std::size_t>(value.data() - body.data()));
    if (end == std::string_view::npos) {
      flowsClosed = false;
      return next;
    }
    if (end <= next) return next;
    const std::size_t feed = std::min(body.find('\n', end), body.size());
    const std::string_view after = body.substr(end, feed - end);
    if (trim(after).empty() || isCommentAfterQuote(after)) return feed + 1;
    flowsClosed = false;
    return next;
  }
  if ((value.starts_with('\'') || value.starts_with('"')) &&
      closingQuote(value, value.front(), 1) == std::string_view::npos) {
    // So may a quoted value, as readValue reads one.
    auto quoted = readQuotedLines(body, next, value, decoded);
    if (!quoted) return std::unexpected(std::move(quoted.error()));
    const std::optional<Section<std::string_view>>& closed = *quoted;
    if (closed) return closed->next;
  }
  return next;
}

// Where a comment begins in the inline list `list` (from its opening
// bracket to its line's end), outside quoted items; npos when none does
// before the list closes.
std::size_t flowComment(std::string_view list) {
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t depth = 0;
  char last = '\0';  // the last character that is no white space
  std::size_t quoteEnd = npos;  // where the last quoted item closed
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (beginsFlowComment(list, i, i - 1 == quoteEnd)) return i;
    if (opensFlowText(c, last)) {
      i = closingQuote(list, c, i + 1);
      if (i == npos) return i;
      quoteEnd = i;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return npos;
    }
    if (!isAsciiSpace(c)) last = c;
  }
  return npos;
}

struct InlineClasses {
  std::string_view value;
  bool open = false;  // a list that a comment cuts before it closes
};

// The inline value of the key line `key` (all after its colon), without a
// comment. A list ends where a comment begins, outside its quoted items
// (`[a,#b]` is `[a,` to YAML, which goes on below; so is `[a, [b]#c]`,
// though the cut ends in a bracket), or at its closing bracket when only
// blanks or a comment follow it on the line.
InlineClasses inlineClasses(std::string_view body, const Line& key, std::string_view inlineValue) {
  const std::string_view written = trimBlanks(inlineValue);
  if (written.starts_with('[')) {
    const std::size_t open = static_cast<std::size_t>(written.data() - body.data());
    const std::size_t lineEnd = key.begin + key.text.size();
    const std::string_view list = body.substr(open, lineEnd - open);
    if (const std::size_t comment = flowComment(list); comment != std::string_view::npos) {
      return {trimBlanks(list.substr(0, comment)), true};
    }
    const std::size_t end = flowEnd(body, open);
    if (end != std::string_view::npos && end <= lineEnd) {
      const std::string_view after = body.substr(end, lineEnd - end);
      if (trimBlanks(after).empty() || isCommentAfterQuote(after)) return {body.substr(open, end - open)};
    }
  }
  return {trimBlanks(inlineValue.substr(0, commentStart(inlineValue)))};
}

// Where passParameters looks for a value that goes on over the lines
// below: the value that a line among a class's parameters opens (`- v`,
// `k: v`, `'k': v`, `- k: v`), or the line itself when it opens a flow
// collection or a quoted text that does not close on it; empty when it
// opens none.
std::string_view nestedValue(std::string_view text) {
  if (isDashItem(text)) return nestedValue(trim(text.substr(1)));
  if (text.starts_with('{') || text.starts_with('[') ||
      ((text.starts_with('\'') || text.starts_with('"')) &&
       closingQuote(text, text.front(), 1) == std::string_view::npos)) {
    return text;
  }
  const Entry entry = splitEntry(text);
  return entry.ok ? trim(entry.value) : std::string_view();
}

}  // namespace

Result<std::vector<std::string_view>> splitFlowList(std::string_view s, std::string_view line, Texts& decoded,
                                                    SectionBound* bound, std::size_t lineBegin) {
  s = trim(s);
  const std::string_view list = s;
  if (s.starts_with('[')) s.remove_prefix(1);
  if (s.ends_with(']')) s.remove_suffix(1);
  s = trim(s);
  std::vector<std::string_view> items;
  if (s.empty()) return items;
  if (holdsPairItem(s)) return fail("unsupported inline classes value: " + quoteText(list));
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = s.find(',', start);
    const std::string_view written = s.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (isNodeProperty(trim(written))) return unsupportedProperty(line);
    auto piece = readScalar(written, false, decoded);
    if (!piece) return std::unexpected(std::move(piece.error()));
    if (!piece->empty()) {
      items.push_back(*piece);
      if (bound != nullptr) {
        if (auto counted = bound->add(layout::leastClass(*piece), lineBegin); !counted) {
          return std::unexpected(std::move(counted.error()));
        }
      }
    }
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

Result<Section<std::vector<std::string_view>>> parseClasses(std::string_view body, std::size_t keyLine,
                                                            Texts& decoded, ClassesReading& reading) {
  using Classes = Section<std::vector<std::string_view>>;
  const Line key = lineAt(body, keyLine);
  const std::string_view inlineValue = splitKV(key.text).value;
  const auto [value, open] = inlineClasses(body, key, inlineValue);
  if (!open && (value == "{}" || value == "[]")) return Classes{{}, key.next};
  SectionBound bound(body, "classes", reading.refusal);
  if (!open && value.starts_with('[') && value.ends_with(']')) {
    auto items = splitFlowList(value, key.text, decoded, &bound, key.begin);
    if (!items) return std::unexpected(std::move(items.error()));
    return Classes{std::move(*items), key.next};
  }
  if (!value.empty()) return fail("unsupported inline classes value: " + quoteText(value));

  Classes section;
  std::unordered_set<std::string_view> mappedNames;
  std::size_t baseline = 0;
  bool haveBaseline = false;
  bool afterItem = false;  // the last line read was a list item's
  Below below = Below::Nothing;
  std::size_t at = key.next;
  while (at <= body.size()) {
    const Line line = lineAt(body, at);
    const std::string_view text = trim(line.text);
    if (text.empty() || text.front() == '#') {
      at = line.next;
      continue;
    }
    const std::size_t depth = indentation(line.text);
    // Items written flush under the key ("- web") still belong to the block,
    // and so does a `---` that ends it early; another flush line beginning
    // with a hyphen is a top-level key (`---parameters:`).
    if (depth == 0 && !isDashItem(text) && !(text.starts_with('-') && isDocumentMarker(text))) break;
    if (!haveBaseline) {
      baseline = depth;
      haveBaseline = true;
    }
    // Deeper lines are a mapping entry's value or a nested list: not classes.
    // Below a list item, whatever continues it was read with it: a deeper
    // line left that is not a nested list's is one YAML refuses.
    if (depth > baseline) {
      if (afterItem && !isDashItem(text)) {
        return fail("unexpected classes entry: " + quoteText(line.text));
      }
      afterItem = false;
      // A class's value, or a value deeper in its parameters, may be a flow
      // collection or a quoted text that goes on over lines at any depth.
      const std::string_view opening = nestedValue(text);
      below = Below::Nothing;
      auto passed = passParameters(body, opening, line.next, reading.flowsClosed, decoded);
      if (!passed) return std::unexpected(std::move(passed.error()));
      at = *passed;
      continue;
    }
    if (isDashItem(text)) {
      // YAML takes no tab between a hyphen and what it holds.
      const std::size_t held = text.find_first_not_of(' ', 1);
      if (held != std::string_view::npos && text[held] == '\t') {
        return fail("unexpected classes entry: " + quoteText(line.text));
      }
      const std::string_view written = trim(text.substr(1));
      // A list at its class's depth is that class's value: its parameters,
      // an item's value in flow style or quoted going on over lines too.
      if (below != Below::Nothing) {
        auto passed = passParameters(body, nestedValue(written), line.next, reading.flowsClosed, decoded);
        if (!passed) return std::unexpected(std::move(passed.error()));
        at = *passed;
        below = Below::List;
        continue;
      }
      const std::string_view afterDash = text.substr(1);
      const std::string_view words = trim(afterDash.substr(0, commentStart(afterDash)));
      // A quoted name ends at its closing quote, a '#' inside it no comment.
      const bool quoted = written.starts_with('\'') || written.starts_with('"');
      if (isPairItem(quoted ? written : words) || isCollectionItem(words)) {
        return fail("unexpected classes entry: " + quoteText(line.text));
      }
      auto item = readValue(body, line, line.text.substr(line.text.find('-') + 1), true, "unexpected classes entry: ",
                            decoded);
      if (!item) return std::unexpected(std::move(item.error()));
      section.content.push_back(item->content);
      if (auto counted = bound.add(layout::leastClass(item->content), line.begin); !counted) {
        return std::unexpected(std::move(counted.error()));
      }
      at = item->next;
      afterItem = true;
      continue;
    }
    const Entry entry = splitEntry(text);
    afterItem = false;
    if (!entry.ok || hasColonTab(entry.key) || isCollectionItem(text)) {
      return fail("unexpected classes entry: " + quoteText(line.text));
    }
    if (isNodeProperty(entry.key)) return unsupportedProperty(line.text);
    auto name = readScalar(entry.key, false, decoded);
    if (!name) return std::unexpected(std::move(name.error()));
    // A mapping names a class once: YAML keeps a key given again where it
    // first stood.
    if (mappedNames.insert(*name).second) {
      section.content.push_back(*name);
      if (auto counted = bound.add(layout::leastClass(*name), line.begin); !counted) {
        return std::unexpected(std::move(counted.error()));
      }
    }
    const std::string_view parameters = trim(entry.value);
    below = parameters.empty() || parameters.starts_with('#') ? Below::Value : Below::Nothing;
    auto passed = passParameters(body, parameters, line.next, reading.flowsClosed, decoded);
    if (!passed) return std::unexpected(std::move(passed.error()));
    at = *passed;
  }
  section.next = at;
  return section;
}

}  // namespace reader
