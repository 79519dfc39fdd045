// The default reading's line rules, shared by its top level and its two
// sections: splitting a line into key and value, values that go on over the
// lines below (plain, quoted, block and flow), the forms YAML reads as
// something else, and the bound on a section's share of the document.
#include "lines.h"

#include <algorithm>
#include <utility>

#include "quoted.h"

namespace reader {

namespace {

// Where the first line after `at` that begins with `key` begins; npos when
// there is none.
std::size_t laterKeyLine(std::string_view body, std::string_view key, std::size_t at) {
  for (std::size_t found = body.find(key, at + 1); found != std::string_view::npos; found = body.find(key, found + 1)) {
    if (body[found - 1] == '\n') return found;
  }
  return std::string_view::npos;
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

std::unexpected<Error> unsupportedProperty(std::string_view line) {
  return fail("unsupported anchor, alias or tag: " + quoteText(line));
}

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
      // Text after the name's closing quote (`"a: "b: c`) is no key to YAML.
      if (colon < text.size()) return {};
    }
  }
  const KeyValue kv = splitKV(text);
  return {kv.key, kv.value, kv.ok};
}

std::size_t flowEnd(std::string_view body, std::size_t open) {
  std::size_t depth = 0;
  char last = '\0';  // the last character outside comments that is no white space
  std::size_t quoteEnd = std::string_view::npos;  // where the last quoted text closed
  for (std::size_t i = open; i < body.size(); ++i) {
    const char c = body[i];
    if (beginsFlowComment(body, i, i - 1 == quoteEnd)) {
      i = std::min(body.find('\n', i), body.size());
      continue;
    }
    if (opensFlowText(c, last)) {
      i = closingQuote(body, c, i + 1);
      if (i == std::string_view::npos) return i;
      quoteEnd = i;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return i + 1;
    }
    if (!isAsciiSpace(c)) last = c;
  }
  return std::string_view::npos;
}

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

bool isPairItem(std::string_view item) {
  if (!item.empty() && (item.front() == '\'' || item.front() == '"')) {
    const std::size_t close = closingQuote(item, item.front(), 1);
    if (close == std::string_view::npos) return false;
    item = trim(item.substr(close + 1));
    return item.starts_with(':');
  }
  return hasColonBlank(item) || hasColonTab(item);
}

bool isCollectionItem(std::string_view item) {
  return item == "-" || item.starts_with("- ") || item.starts_with("-\t") || item.starts_with('[') ||
         item.starts_with('{') || isExplicitKey(item);
}

Result<void> SectionBound::add(std::size_t n, std::size_t at) {
  total_ += n;
  if (total_ <= kMaxDocumentCharacters || at < lookFrom_ || refusal_ == EarlyRefusal::Off) return {};
  const std::size_t later = laterKeyLine(body_, key_, at);
  if (later == std::string_view::npos) {
    const std::string_view before = body_.substr(0, at);
    return documentTooLong(static_cast<std::size_t>(std::ranges::count(before, '\n')) + 1);
  }
  lookFrom_ = later;
  return {};
}

}  // namespace reader
