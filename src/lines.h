// The default reading's line rules, shared by its top level and its two
// sections: lines named by where they begin in the body, entries, and the
// values that open on an entry's line and may take the lines below it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "layout.h"
#include "node.h"
#include "text.h"

namespace reader {

// One line of the body: where it begins, its text without the line feed,
// and where the next begins (past the body's end after the last line).
struct Line {
  std::size_t begin = 0;
  std::string_view text;
  std::size_t next = 0;
};

[[nodiscard]] inline Line lineAt(std::string_view body, std::size_t begin) {
  const std::size_t feed = body.find('\n', begin);
  if (feed == std::string_view::npos) return {begin, body.substr(begin), body.size() + 1};
  return {begin, body.substr(begin, feed - begin), feed + 1};
}

[[nodiscard]] inline std::size_t indentation(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && isBlankOrTab(line[n])) ++n;
  return n;
}

// A line without its final carriage return: the two end a line together.
[[nodiscard]] inline std::string_view withoutCR(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The next line from `at` on that is not blank, or one that begins past the
// body's end; `skipped` counts the blank lines passed.
[[nodiscard]] inline Line nextContent(std::string_view body, std::size_t at, std::size_t& skipped) {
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
[[nodiscard]] inline bool startsShallow(std::string_view body, std::size_t at, std::size_t depth) {
  for (std::size_t i = at; i < body.size() && i <= at + depth; ++i) {
    if (!isBlankOrTab(body[i])) return isVisibleAscii(body[i]);
  }
  return false;
}

// A section reader's content and where the first line it did not consume
// begins: past the body's end when it consumed them all.
template <class T>
struct Section {
  T content;
  std::size_t next = 0;
};

struct KeyValue {
  std::string_view key;    // trimmed
  std::string_view value;  // everything after the colon, untrimmed
  bool ok = false;
};

// Splits at the first colon that ends `s` or is followed by a blank; not ok
// when there is none or the key before it trims to nothing.
[[nodiscard]] KeyValue splitKV(std::string_view s);

struct Entry {
  std::string_view key;    // as written, trimmed
  std::string_view value;  // everything after the colon, untrimmed
  bool ok = false;
};

// A trimmed "key: value" line. A key in quotes ends at its closing quote,
// so that a colon inside it does not split the line, and a colon right
// after it that no blank follows (`"a: b":\tc`), a comment (`'a'#: b`) or
// other text (`"a: "b: c`) leaves no entry; otherwise as splitKV.
[[nodiscard]] Entry splitEntry(std::string_view text);

// "unsupported anchor, alias or tag: %q" with the whole line.
[[nodiscard]] std::unexpected<Error> unsupportedProperty(std::string_view line);

// A line (trimmed) that begins a block list item: `-` alone or before a blank.
[[nodiscard]] inline bool isDashItem(std::string_view text) { return text == "-" || text.starts_with("- "); }

// A key that holds a colon and a tab: YAML ends the key at that colon, where
// the lines here split only at a colon and a blank.
[[nodiscard]] inline bool hasColonTab(std::string_view key) { return key.find(":\t") != std::string_view::npos; }

// A line or an inline list item (trimmed) that begins with an explicit
// key, `?` alone or before a blank or a tab: a mapping's key to YAML,
// whatever follows.
[[nodiscard]] inline bool isExplicitKey(std::string_view text) {
  return text == "?" || text.starts_with("? ") || text.starts_with("?\t");
}

// A line that YAML takes for a document marker wherever it stands.
[[nodiscard]] inline bool isDocumentMarker(std::string_view text) {
  return (text.starts_with("---") || text.starts_with("...")) && (text.size() == 3 || isBlankOrTab(text[3]));
}

// A class list item, block or flow, that YAML reads as a one-pair mapping
// (`a: b`, `'a': b`, `a:`, `it's: b`): no class name. A quote inside a
// plain item is text.
[[nodiscard]] bool isPairItem(std::string_view item);

// A class list item or a parameters line that YAML reads as a list item, a
// flow collection or an explicit key (`- a`, `[a]`, `{a: 1}: b`, `? a: b`):
// no class, no name.
[[nodiscard]] bool isCollectionItem(std::string_view item);

// How YAML reads quotes and comments inside a flow collection, for every
// scanner of one. A '#' at s[i] begins a comment right after white space,
// a bracket, a comma or, where `afterQuote`, the closing quote of a quoted
// text (`[a,#b]` is `[a,`, `{a: [b]#}` is `{a: [b]`, `['b'#]` is `['b'`).
// Only the scanner knows that quote for one: the quote of a plain text
// (`it's#x`) is no closing quote.
[[nodiscard]] inline bool beginsFlowComment(std::string_view s, std::size_t i, bool afterQuote) {
  return s[i] == '#' && i > 0 &&
         (afterQuote || isAsciiSpace(s[i - 1]) || std::string_view("[{,]}").find(s[i - 1]) != std::string_view::npos);
}
// A quote `c` begins a quoted text only where a flow scalar may begin: after
// a bracket, a comma or a colon, `last` being the last character before it
// that is no white space, outside comments.
[[nodiscard]] inline bool opensFlowText(char c, char last) {
  return (c == '\'' || c == '"') && std::string_view("[{,:").find(last) != std::string_view::npos;
}

// Where the flow collection whose opening bracket is body[open] ends: the
// index past its closing bracket, or npos when the body ends first. Brackets
// in comments and quoted texts do not count.
[[nodiscard]] std::size_t flowEnd(std::string_view body, std::size_t open);

// The quoted text `opening` (from its opening quote to its line's end) that
// does not close on its line, continued on the lines from `at` until its
// closing quote, however deep they are: YAML asks no indentation of them.
// Nothing when a document marker or the body's end comes first, or when more
// than blanks and a comment follow the closing quote; an invalid escape's
// error otherwise.
[[nodiscard]] Result<std::optional<Section<std::string_view>>> readQuotedLines(std::string_view body, std::size_t at,
                                                                                std::string_view opening,
                                                                                Texts& decoded);

// The value that opens on `entry` as `value` (all after its colon or dash),
// and where the first line it did not consume begins. A block scalar takes
// the lines below it. The server's dumper folds long texts over the lines
// below, indented deeper than the entry: a plain value continues on the
// deeper lines that hold no colon-blank before any comment (nor, where
// `item`, below a list item, begin a list item); a quoted value that does not
// close on its line continues as readQuotedLines says. When none of those
// lines closes it and the next line is deeper than the entry, the read fails
// with `unexpected` and the entry's line; a quote that the next line does not
// continue is text as written.
[[nodiscard]] Result<Section<std::string_view>> readValue(std::string_view body, const Line& entry,
                                                          std::string_view value, bool item,
                                                          std::string_view unexpected, Texts& decoded);

// The least that one section puts in the document, counted as the section is
// read, and the refusal once the document cannot fit. A later key of the
// section's name replaces the whole section, so the count refuses only where
// no line after the one read could be that key; otherwise it looks again
// once the walk is past the line that might.
class SectionBound {
 public:
  SectionBound(std::string_view body, std::string_view key, EarlyRefusal refusal)
      : body_(body), key_(key), refusal_(refusal) {}

  // Counts `n` more characters, read on the line that begins at `at`.
  [[nodiscard]] Result<void> add(std::size_t n, std::size_t at);

  [[nodiscard]] std::size_t total() const { return total_; }
  void reset(std::size_t total) { total_ = total; }

 private:
  std::string_view body_;
  std::string_view key_;
  EarlyRefusal refusal_;
  std::size_t total_ = layout::kFixedLines;
  std::size_t lookFrom_ = 0;  // where the line that might be the key again begins
};

}  // namespace reader
