// The reader: walks the server's answer over its three top-level keys. Lines
// are found as the walk reaches them and named by where they begin in the
// body, so that reading costs memory for the texts it keeps and none for
// each line. Section readers hand back where they stopped, so every line is
// visited a bounded number of times however long the body is.
#include "parse.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

#include "names.h"
#include "quoted.h"
#include "text.h"

namespace {

// One line of the body: where it begins, its text without the line feed,
// and where the next begins (past the body's end after the last line).
struct Line {
  std::size_t begin = 0;
  std::string_view text;
  std::size_t next = 0;
};

Line lineAt(std::string_view body, std::size_t begin) {
  const std::size_t feed = body.find('\n', begin);
  if (feed == std::string_view::npos) return {begin, body.substr(begin), body.size() + 1};
  return {begin, body.substr(begin, feed - begin), feed + 1};
}

std::size_t indentation(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && isBlankOrTab(line[n])) ++n;
  return n;
}

// A line without its final carriage return: the two end a line together.
std::string_view withoutCR(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The next line from `at` on that is not blank, or one that begins past the
// body's end; `skipped` counts the blank lines passed.
Line nextContent(std::string_view body, std::size_t at, std::size_t& skipped) {
  skipped = 0;
  for (; at <= body.size(); ++skipped) {
    const Line line = lineAt(body, at);
    if (!trim(line.text).empty()) return line;
    at = line.next;
  }
  return {at, {}, at};
}

// True when the line at `at` shows at a glance that it is no deeper than
// `depth` and not blank: a visible ASCII byte within its first depth + 1
// bytes. Most lines after a value are the next entry, found without a search
// for their end.
bool startsShallow(std::string_view body, std::size_t at, std::size_t depth) {
  for (std::size_t i = at; i < body.size() && i <= at + depth; ++i) {
    if (!isBlankOrTab(body[i])) return isVisibleAscii(body[i]);
  }
  return false;
}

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

std::unexpected<Error> unsupportedProperty(std::string_view line) {
  return fail("unsupported anchor, alias or tag: " + quoteText(line));
}

// A line (trimmed) that begins a block list item: `-` alone or before a blank.
bool isDashItem(std::string_view text) { return text == "-" || text.starts_with("- "); }

// A key that holds a colon and a tab: YAML ends the key at that colon, where
// the lines here split only at a colon and a blank.
bool hasColonTab(std::string_view key) { return key.find(":\t") != std::string_view::npos; }

struct Entry {
  std::string_view key;    // as written, trimmed
  std::string_view value;  // everything after the colon, untrimmed
  bool ok = false;
};

// A trimmed "key: value" line. A key in quotes ends at its closing quote,
// so that a colon inside it does not split the line, and a colon right
// after it that no blank follows (`"a: b":\tc`) or a comment (`'a'#: b`)
// leaves no entry; otherwise as splitKV.
Entry splitEntry(std::string_view text) {
  if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    const std::size_t close = closingQuote(text, text.front(), 1);
    if (close != std::string_view::npos) {
      std::size_t colon = close + 1;
      while (colon < text.size() && isBlankOrTab(text[colon])) ++colon;
      if (colon < text.size() && text[colon] == '#') return {};
      if (colon < text.size() && text[colon] == ':') {
        if (colon + 1 != text.size() && text[colon + 1] != ' ') return {};
        return {text.substr(0, close + 1), text.substr(colon + 1), true};
      }
    }
  }
  const KeyValue kv = splitKV(text);
  return {kv.key, kv.value, kv.ok};
}

// Folds onto `value`, when it is a plain value of its own line (`written`,
// all after its colon or dash), the lines after `entry` that continue it:
// indented deeper than the entry and holding no colon-blank before any
// comment, nor, where `item` (below a list item), beginning a list item.
// Returns where the first line it did not consume begins.
std::size_t continuePlain(std::string_view body, const Line& entry, std::string_view written, bool item,
                          std::string_view& value, Texts& decoded) {
  const std::string_view first = trimBlanks(written);
  if (first.empty() || first.front() == '"' || first.front() == '\'') return entry.next;
  const std::size_t depth = indentation(entry.text);
  if (startsShallow(body, entry.next, depth) || commentStart(written) != std::string_view::npos) return entry.next;
  std::size_t next = entry.next;
  std::string* folded = nullptr;
  std::size_t emptyLines = 0;
  for (std::size_t at = entry.next; at <= body.size();) {
    const Line line = lineAt(body, at);
    at = line.next;
    // Only blanks and tabs are white space to YAML here: Unicode white space
    // at either end of a line is the value's text.
    const std::string_view text = trimBlanks(line.text);
    if (text.empty()) {
      ++emptyLines;
      continue;
    }
    const std::size_t comment = commentStart(text);
    const std::string_view words = text.substr(0, comment);
    if (indentation(line.text) <= depth || hasColonBlank(words) || text.starts_with('#')) break;
    if (item && isDashItem(text)) break;
    // YAML drops only ASCII blanks where it folds: the Unicode white space
    // trimmed is that at the ends of the whole value.
    if (folded == nullptr) folded = &decoded.emplace_back(trimBlanks(written));
    folded->append(emptyLines == 0 ? std::size_t{1} : emptyLines, emptyLines == 0 ? ' ' : '\n');
    emptyLines = 0;
    *folded += trimBlanks(words);
    next = line.next;
    if (comment != std::string_view::npos) break;
  }
  if (folded != nullptr) {
    *folded = std::string(trim(*folded));
    value = *folded;
  }
  return next;
}

// The block scalar that `header` opens on `entry`. A line deeper than the
// entry that ends the block early fails the read with `unexpected` and that
// line: YAML reads no such answer.
Result<Section<std::string_view>> readBlock(std::string_view body, const Line& entry, const BlockHeader& header,
                                            std::string_view unexpected, Texts& decoded) {
  if (entry.next > body.size()) return Section<std::string_view>{{}, entry.next};
  BlockScalar block = decodeBlock(header, indentation(entry.text), body.substr(entry.next));
  const std::size_t next = entry.next + block.length;
  if (block.stray) return fail(std::string(unexpected) + quoteText(lineAt(body, next).text));
  if (block.text.empty()) return Section<std::string_view>{{}, next};
  return Section<std::string_view>{decoded.emplace_back(std::move(block.text)), next};
}

// Where the flow collection whose opening bracket is body[open] ends: the
// index past its closing bracket, or npos when the body ends first. Brackets
// in comments and quoted texts do not count; a quote begins a text only
// where a flow scalar may begin, after a bracket, a comma or a colon.
std::size_t flowEnd(std::string_view body, std::size_t open) {
  std::size_t depth = 0;
  char last = '\0';  // the last character outside comments that is no white space
  for (std::size_t i = open; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '#' && isAsciiSpace(body[i - 1])) {
      i = std::min(body.find('\n', i), body.size());
      continue;
    }
    if ((c == '\'' || c == '"') && std::string_view("[{,:").find(last) != std::string_view::npos) {
      i = closingQuote(body, c, i + 1);
      if (i == std::string_view::npos) return i;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return i + 1;
    }
    if (!isAsciiSpace(c)) last = c;
  }
  return std::string_view::npos;
}

// A line that YAML takes for a document marker wherever it stands.
bool isDocumentMarker(std::string_view text) {
  return (text.starts_with("---") || text.starts_with("...")) && (text.size() == 3 || isBlankOrTab(text[3]));
}

// The quoted text `opening` (from its opening quote to its line's end) that
// does not close on its line, continued on the lines from `at` until its
// closing quote, however deep they are: YAML asks no indentation of them.
// Nothing when a document marker or the body's end comes first, or when more
// than blanks and a comment follow the closing quote.
Result<std::optional<Section<std::string_view>>> readQuotedLines(std::string_view body, std::size_t at,
                                                                  std::string_view opening, Texts& decoded) {
  // Blanks at the end included: only folding drops them.
  std::string written(withoutCR(opening));
  while (at <= body.size()) {
    const Line line = lineAt(body, at);
    const std::string_view text = withoutCR(line.text);
    if (isDocumentMarker(text)) break;
    written += '\n';
    const std::size_t close = closingQuote(text, opening.front(), 0);
    if (close == std::string_view::npos) {
      written += text;
      at = line.next;
      continue;
    }
    const std::string_view after = text.substr(close + 1);
    if (!trim(after).empty() && !isCommentAfterQuote(after)) break;
    written += text.substr(0, close + 1);
    auto decodedText = decodeQuoted(written);
    if (!decodedText) return std::unexpected(std::move(decodedText.error()));
    return Section<std::string_view>{decoded.emplace_back(std::move(*decodedText)), line.next};
  }
  return std::nullopt;
}

// The value that opens on `entry` as `value` (all after its colon or dash),
// and where the first line it did not consume begins. A block scalar takes
// the lines below it. The server's dumper folds long texts over the lines
// below, indented deeper than the entry: a plain value continues as
// continuePlain says; a quoted value that does not close on its line
// continues as readQuotedLines says. When none of those lines closes it and
// the next line is deeper than the entry, the read fails with `unexpected`
// and the entry's line; a quote that the next line does not continue is
// text as written.
Result<Section<std::string_view>> readValue(std::string_view body, const Line& entry, std::string_view value, bool item,
                                            std::string_view unexpected, Texts& decoded) {
  // Unicode white space before an indicator makes the value plain text.
  const std::string_view first = trimBlanks(value);
  if (isNodeProperty(first)) return unsupportedProperty(entry.text);
  if (first.starts_with('|') || first.starts_with('>')) {
    if (const auto header = blockHeader(first)) return readBlock(body, entry, *header, unexpected, decoded);
  }
  const bool opened = (first.starts_with('"') || first.starts_with('\'')) &&
                      closingQuote(first, first.front(), 1) == std::string_view::npos;
  if (opened) {
    std::size_t skipped = 0;
    const Line following = nextContent(body, entry.next, skipped);
    if (following.begin <= body.size()) {
      const std::string_view opening = value.substr(static_cast<std::size_t>(first.data() - value.data()));
      auto quoted = readQuotedLines(body, entry.next, opening, decoded);
      if (!quoted) return std::unexpected(std::move(quoted.error()));
      const std::optional<Section<std::string_view>>& closed = *quoted;
      if (closed) return *closed;
      if (indentation(following.text) > indentation(entry.text)) {
        return fail(std::string(unexpected) + quoteText(entry.text));
      }
    }
  }
  auto text = readScalar(value, true, decoded);
  if (!text) return std::unexpected(std::move(text.error()));
  const std::size_t next = continuePlain(body, entry, value, item, *text, decoded);
  return Section<std::string_view>{*text, next};
}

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

// A line or an inline list item (trimmed) that begins with an explicit
// key, `?` alone or before a blank or a tab: a mapping's key to YAML,
// whatever follows.
bool isExplicitKey(std::string_view text) {
  return text == "?" || text.starts_with("? ") || text.starts_with("?\t");
}

// A class list item, block or flow, that YAML reads as a one-pair mapping
// (`a: b`, `'a': b`, `a:`, `it's: b`): no class name. A quote inside a
// plain item is text.
bool isPairItem(std::string_view item) {
  if (!item.empty() && (item.front() == '\'' || item.front() == '"')) {
    const std::size_t close = closingQuote(item, item.front(), 1);
    if (close == std::string_view::npos) return false;
    item = trim(item.substr(close + 1));
    return item.starts_with(':');
  }
  return hasColonBlank(item) || hasColonTab(item);
}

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

// A class list item or a parameters line that YAML reads as a list item, a
// flow collection or an explicit key (`- a`, `[a]`, `{a: 1}: b`, `? a: b`):
// no class, no name.
bool isCollectionItem(std::string_view item) {
  return item == "-" || item.starts_with("- ") || item.starts_with("-\t") || item.starts_with('[') ||
         item.starts_with('{') || isExplicitKey(item);
}

// What the lines below a class's name in a classes mapping may hold: its
// value, when its line holds none, or the list that is its value.
enum class Below : std::uint8_t { Nothing, Value, List };

// Where the lines of a class's parameters end when they begin with `value`
// (trimmed, within `body`; `next` begins the line after value's) in flow
// style or quoted: such a value may go on over lines at any depth, which are
// no classes. A flow collection that never closes, or that text follows,
// YAML refuses: `flowsClosed` then becomes false, the lines are read as
// before, and no later collection is looked for, so that each line is
// scanned once.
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
    if (*quoted) return (*quoted)->next;
  }
  return next;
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

Result<std::vector<std::string_view>> splitFlowList(std::string_view s, std::string_view line, Texts& decoded) {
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
    if (!piece->empty()) items.push_back(*piece);
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

Result<Section<std::vector<std::string_view>>> parseClasses(std::string_view body, std::size_t keyLine,
                                                            Texts& decoded) {
  using Classes = Section<std::vector<std::string_view>>;
  const Line key = lineAt(body, keyLine);
  const std::string_view inlineValue = splitKV(key.text).value;
  const std::string_view value = trimBlanks(inlineValue.substr(0, commentStart(inlineValue)));
  if (value == "{}" || value == "[]") return Classes{{}, key.next};
  if (value.starts_with('[') && value.ends_with(']')) {
    auto items = splitFlowList(value, key.text, decoded);
    if (!items) return std::unexpected(std::move(items.error()));
    return Classes{std::move(*items), key.next};
  }
  if (!value.empty()) return fail("unsupported inline classes value: " + quoteText(value));

  Classes section;
  std::unordered_set<std::string_view> mappedNames;
  bool flowsClosed = true;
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
      at = line.next;
      if (below == Below::Value) {
        auto passed = passParameters(body, text, line.next, flowsClosed, decoded);
        if (!passed) return std::unexpected(std::move(passed.error()));
        at = *passed;
        below = Below::Nothing;
      }
      continue;
    }
    if (isDashItem(text)) {
      // YAML takes no tab between a hyphen and what it holds.
      const std::size_t held = text.find_first_not_of(' ', 1);
      if (held != std::string_view::npos && text[held] == '\t') {
        return fail("unexpected classes entry: " + quoteText(line.text));
      }
      const std::string_view written = trim(text.substr(1));
      // A list at its class's depth is that class's value: its parameters.
      if (below != Below::Nothing) {
        auto passed = passParameters(body, written, line.next, flowsClosed, decoded);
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
    if (mappedNames.insert(*name).second) section.content.push_back(*name);
    const std::string_view parameters = trim(entry.value);
    below = parameters.empty() || parameters.starts_with('#') ? Below::Value : Below::Nothing;
    auto passed = passParameters(body, parameters, line.next, flowsClosed, decoded);
    if (!passed) return std::unexpected(std::move(passed.error()));
    at = *passed;
  }
  section.next = at;
  return section;
}

Result<Section<std::vector<Parameter>>> parseParameters(std::string_view body, std::size_t keyLine,
                                                        Texts& decoded) {
  using Parameters = Section<std::vector<Parameter>>;
  const Line key = lineAt(body, keyLine);
  const std::string_view inlineValue = splitKV(key.text).value;
  const std::string_view inlineText = trimBlanks(inlineValue.substr(0, commentStart(inlineValue)));
  if (inlineText == "{}") return Parameters{{}, key.next};
  if (!inlineText.empty()) return fail("unsupported inline parameters value: " + quoteText(inlineText));

  Parameters section;
  section.content.reserve(countEntryLines(body, key.next));
  std::size_t compactAt = kFirstCompaction;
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
    if (section.content.size() == compactAt) {
      orderNames(section.content);
      compactAt = std::max(compactAt, 4 * section.content.size());
    }
  }
  section.next = at;
  orderNames(section.content);
  return section;
}

Result<cobblerNode> parseCobbler(std::string_view body) {
  if (const std::size_t odd = findOtherBreak(body); odd != std::string_view::npos) {
    const std::size_t begin = body.rfind('\n', odd);
    return fail("unexpected line: " + quoteText(lineAt(body, begin == std::string_view::npos ? 0 : begin + 1).text));
  }
  cobblerNode node;
  std::size_t at = 0;
  while (at <= body.size()) {
    const Line line = lineAt(body, at);
    at = line.next;
    // Indented lines carry nothing at the top level, whatever left them here.
    if (trim(line.text).empty() || isBlankOrTab(line.text.front()) || line.text.front() == '#') continue;
    const KeyValue kv = splitKV(line.text);
    if (!kv.ok || hasColonTab(kv.key)) return fail("unexpected line: " + quoteText(line.text));
    if (kv.key == "classes") {
      auto section = parseClasses(body, line.begin, node.decoded);
      if (!take(section, node.classes, at)) return std::unexpected(std::move(section.error()));
    } else if (kv.key == "parameters") {
      auto section = parseParameters(body, line.begin, node.decoded);
      if (!take(section, node.parameters, at)) return std::unexpected(std::move(section.error()));
    } else if (kv.key == "environment") {
      auto environment = readValue(body, line, kv.value, false, "unexpected line: ", node.decoded);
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
