// Quoted scalars and comments as YAML 1.1 defines them, for the few forms
// the classification server writes: its dumper escapes every non-ASCII
// character inside double quotes, doubles single quotes and folds long texts
// over several lines.
#include "quoted.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "text.h"

namespace {

// Skips the blanks and tabs that begin the next line and the empty lines
// after a line break at `i` (the index after the break); returns the index
// of the next content and counts the empty lines.
std::size_t skipBreaks(std::string_view s, std::size_t i, std::size_t& emptyLines) {
  emptyLines = 0;
  while (true) {
    while (i < s.size() && isBlankOrTab(s[i])) ++i;
    if (i >= s.size() || s[i] != '\n') return i;
    ++emptyLines;
    ++i;
  }
}

// The code point of `digits` hexadecimal digits at `s[i]`, or -1.
long hexNumber(std::string_view s, std::size_t i, std::size_t digits) {
  if (i + digits > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const int d = hexValue(s[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The byte a one-letter escape stands for, or -1 for one that is no
// single-byte escape.
int simpleEscape(char c) {
  switch (c) {
    case '0': return 0x00;
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 't':
    case '\t': return 0x09;
    case 'n': return 0x0A;
    case 'v': return 0x0B;
    case 'f': return 0x0C;
    case 'r': return 0x0D;
    case 'e': return 0x1B;
    case ' ': return 0x20;
    case '"': return 0x22;
    case '/': return 0x2F;
    case '\\': return 0x5C;
    default: return -1;
  }
}

// The code point of an escape that names one: \N \_ \L \P, or -1.
long namedEscape(char c) {
  switch (c) {
    case 'N': return 0x85;
    case '_': return 0xA0;
    case 'L': return 0x2028;
    case 'P': return 0x2029;
    default: return -1;
  }
}

// The characters of an anchor or alias name, as YAML 1.1 readers scan them.
bool isAnchorChar(char c) {
  return isAsciiDigit(c) || (asciiLower(c) >= 'a' && asciiLower(c) <= 'z') || c == '-' || c == '_';
}

bool isTagChar(char c) {
  return isAnchorChar(c) || std::string_view(";/?:@&=+$,.!~*'()[]%").find(c) != std::string_view::npos;
}

bool isAnchorName(std::string_view s) { return !s.empty() && std::ranges::all_of(s, isAnchorChar); }

// A tag's characters, each '%' followed by two hexadecimal digits.
bool isTagText(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!isTagChar(s[i])) return false;
    if (s[i] == '%' && (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0)) return false;
  }
  return !s.empty();
}

bool isTag(std::string_view token) {
  if (token == "!") return true;
  if (token.starts_with("!<")) return token.size() > 3 && token.ends_with('>') && isTagText(token.substr(2, token.size() - 3));
  if (token.starts_with("!!")) return isTagText(token.substr(2));
  // "!name!suffix" names a handle that the answer never declares: YAML
  // reads no such text.
  const std::string_view suffix = token.substr(1);
  const std::size_t bang = suffix.find('!');
  if (bang != std::string_view::npos && (bang == 0 || isAnchorName(suffix.substr(0, bang)))) return false;
  return isTagText(suffix);
}

std::size_t leadingSpaces(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  return n;
}

// One line of a block: where it begins (past the end of the block's text
// when there is none), its text without the line break, whether a break
// ends it (the last line may lack one), and where the next line begins.
struct BlockLine {
  std::size_t begin = 0;
  std::string_view text;
  bool broken = false;
  std::size_t next = 0;
};

BlockLine blockLine(std::string_view s, std::size_t at) {
  if (at > s.size()) return {at, {}, false, at};
  const std::size_t feed = s.find('\n', at);
  BlockLine line{at, s.substr(at), false, s.size() + 1};
  if (feed != std::string_view::npos) line = {at, s.substr(at, feed - at), true, feed + 1};
  // A carriage return before the line feed, or ending the text, is part of the break.
  if (line.text.ends_with('\r')) {
    line.text.remove_suffix(1);
    line.broken = true;
  }
  return line;
}

// Only spaces indent a block; a line holding nothing past the block's
// indentation is empty.
bool isBlockContent(const BlockLine& line, std::size_t indent) {
  return line.text.size() > indent && leadingSpaces(line.text) >= indent;
}

// The first line from `line` on that is not empty, or the one past the end;
// `breaks` counts the line breaks of the empty lines passed.
BlockLine skipEmptyLines(std::string_view s, BlockLine line, std::size_t indent, std::size_t& breaks) {
  breaks = 0;
  while (line.begin <= s.size()) {
    const bool empty = leadingSpaces(line.text) >= indent ? line.text.size() == indent : trim(line.text).empty();
    if (!empty) break;
    breaks += line.broken ? 1 : 0;
    line = blockLine(s, line.next);
  }
  return line;
}

void appendCodePoint(std::string& out, long cp) {
  std::uint8_t bytes[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

}  // namespace

bool isCommentAfterQuote(std::string_view rest) {
  const std::size_t hash = rest.find_first_not_of(" \t");
  return hash != std::string_view::npos && rest[hash] == '#';
}

bool isComment(std::string_view rest) {
  return !rest.empty() && isBlankOrTab(rest.front()) && isCommentAfterQuote(rest);
}

std::size_t commentStart(std::string_view s) {
  for (std::size_t i = s.find('#', 1); i != std::string_view::npos; i = s.find('#', i + 1)) {
    if (isBlankOrTab(s[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

std::size_t closingQuote(std::string_view line, char quote, std::size_t from) {
  for (std::size_t i = line.find(quote, from); i != std::string_view::npos; i = line.find(quote, i + 1)) {
    if (quote == '\'') {
      if (i + 1 < line.size() && line[i + 1] == '\'') {
        ++i;
        continue;
      }
      return i;
    }
    // Backslashes escape in pairs from the left: an odd run of them just
    // before the quote escapes it.
    std::size_t backslashes = 0;
    while (i - backslashes > from && line[i - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return i;
  }
  return std::string_view::npos;
}

Result<std::string> decodeQuoted(std::string_view written) {
  const char quote = written.front();
  const std::string_view s = written.substr(1, written.size() - 2);
  const auto invalid = [&] { return fail("invalid escape in quoted text: " + quoteText(written)); };
  std::string out;
  out.reserve(s.size());
  // Where the blanks and tabs at the end of `out` begin: dropped when a line
  // break follows them, kept otherwise.
  std::size_t spaceFrom = std::string::npos;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      if (spaceFrom != std::string::npos) out.resize(spaceFrom);
      spaceFrom = std::string::npos;
      std::size_t emptyLines = 0;
      i = skipBreaks(s, i + 1, emptyLines);
      out.append(emptyLines == 0 ? std::size_t{1} : emptyLines, emptyLines == 0 ? ' ' : '\n');
      continue;
    }
    if (quote == '\'' && c == '\'') {  // the first of a doubled pair
      out += '\'';
      spaceFrom = std::string::npos;
      i += 2;
      continue;
    }
    if (quote == '\'' || c != '\\') {
      if (isBlankOrTab(c)) {
        if (spaceFrom == std::string::npos) spaceFrom = out.size();
      } else {
        spaceFrom = std::string::npos;
      }
      out += c;
      ++i;
      continue;
    }
    spaceFrom = std::string::npos;
    if (i + 1 >= s.size()) return invalid();
    const char e = s[i + 1];
    if (e == '\n') {  // an escaped line break joins the lines without a blank
      std::size_t emptyLines = 0;
      i = skipBreaks(s, i + 2, emptyLines);
      out.append(emptyLines, '\n');
      continue;
    }
    if (const int b = simpleEscape(e); b >= 0) {
      out += static_cast<char>(b);
      i += 2;
      continue;
    }
    long cp = namedEscape(e);
    std::size_t length = 2;
    if (cp < 0) {
      const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
      if (digits == 0) return invalid();
      cp = hexNumber(s, i + 2, digits);
      length += digits;
    }
    if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid();
    appendCodePoint(out, cp);
    i += length;
  }
  return out;
}

bool isCommentLine(std::string_view line) { return trim(line).starts_with('#'); }

bool isNodePropertyToken(std::string_view s) {
  std::size_t end = 1;
  while (end < s.size() && !isBlankOrTab(s[end])) ++end;
  const std::string_view token = s.substr(0, end);
  // A name that another character follows, no blank (`&a:b`, `*a.b`): YAML
  // takes the name for the anchor or alias, and what follows for the rest.
  const std::string_view name = token.substr(1);
  const bool nameThenMore = !name.empty() && isAnchorChar(name.front()) && !isAnchorName(name);
  switch (token.front()) {
    case '&': return isAnchorName(name) || nameThenMore;
    case '*': return ((end == s.size() || isComment(s.substr(end))) && isAnchorName(name)) || nameThenMore;
    default: return isTag(token);
  }
}

std::optional<BlockHeader> blockHeader(std::string_view s) {
  if (s.empty() || (s.front() != '|' && s.front() != '>')) return std::nullopt;
  BlockHeader header;
  header.folded = s.front() == '>';
  bool chomped = false;
  std::size_t i = 1;
  for (; i < s.size() && i < 3; ++i) {
    const char c = s[i];
    if (!chomped && (c == '-' || c == '+')) {
      header.chomping = c == '-' ? -1 : 1;
      chomped = true;
    } else if (header.indent == 0 && c >= '1' && c <= '9') {
      header.indent = static_cast<std::size_t>(c - '0');
    } else {
      break;
    }
  }
  // libyaml ends the indicators at a '#' with no blank before it too.
  if (i < s.size() && !isCommentAfterQuote(s.substr(i))) return std::nullopt;
  return header;
}

// As PyYAML's scanner reads a block: the empty lines before the first line
// are line feeds of the text; a line break between two lines stays, except
// that in a folded block it becomes a blank between two lines that begin
// with no blank, or nothing when empty lines stand between them.
BlockScalar decodeBlock(const BlockHeader& header, std::size_t entryIndent, std::string_view lines) {
  BlockScalar block;
  std::string& out = block.text;
  std::size_t indent = header.indent == 0 ? 0 : entryIndent + header.indent;
  std::size_t breaks = 0;
  BlockLine line = blockLine(lines, 0);
  if (indent == 0) {
    // The deepest of the leading empty lines and the first line set it.
    std::size_t deepest = 0;
    for (; line.begin <= lines.size(); line = blockLine(lines, line.next)) {
      deepest = std::max(deepest, leadingSpaces(line.text));
      if (!trim(line.text).empty()) break;
      breaks += line.broken ? 1 : 0;
    }
    indent = std::max(entryIndent + 1, deepest);
  } else {
    line = skipEmptyLines(lines, line, indent, breaks);
  }
  bool broken = false;
  while (line.begin <= lines.size() && isBlockContent(line, indent)) {
    out.append(breaks, '\n');
    const std::string_view text = line.text.substr(indent);
    out += text;
    broken = line.broken;
    const BlockLine next = skipEmptyLines(lines, blockLine(lines, line.next), indent, breaks);
    if (next.begin <= lines.size() && isBlockContent(next, indent)) {
      if (!header.folded || isBlankOrTab(text.front()) || isBlankOrTab(next.text[indent])) {
        out += '\n';
      } else if (breaks == 0) {
        out += ' ';
      }
    }
    line = next;
  }
  if (header.chomping >= 0 && broken) out += '\n';
  if (header.chomping > 0) out.append(breaks, '\n');
  block.length = std::min(line.begin, lines.size() + 1);
  if (line.begin <= lines.size()) {
    block.stray = line.text.find_first_not_of(" \t") > entryIndent && !isCommentLine(line.text);
  }
  return block;
}

Result<std::string_view> readScalar(std::string_view s, bool comments, Texts& decoded) {
  // Only YAML's white space may stand before a quote that opens a scalar.
  const std::string_view t = trimBlanks(s);
  if (!t.empty() && (t.front() == '"' || t.front() == '\'')) {
    const std::size_t close = closingQuote(t, t.front(), 1);
    // After the closing quote, white space of any kind is trimmed, as at
    // the ends of a plain value.
    if (close != std::string_view::npos &&
        (trim(t.substr(close + 1)).empty() || (comments && isCommentAfterQuote(t.substr(close + 1))))) {
      const std::string_view written = t.substr(0, close + 1);
      const std::string_view inner = written.substr(1, written.size() - 2);
      // Most quoted texts mean just what stands between their quotes.
      if (inner.find(written.front() == '"' ? '\\' : '\'') == std::string_view::npos) return inner;
      auto text = decodeQuoted(written);
      if (!text) return std::unexpected(std::move(text.error()));
      return decoded.emplace_back(std::move(*text));
    }
  }
  // Anything else is the text as written, a quote that does not close where
  // the text ends (`'a''`) too.
  if (!comments) return trim(s);
  return trim(s.substr(0, commentStart(s)));
}

bool hasColonBlank(std::string_view s) {
  for (std::size_t colon = s.find(':'); colon != std::string_view::npos; colon = s.find(':', colon + 1)) {
    if (colon + 1 == s.size() || s[colon + 1] == ' ') return true;
  }
  return false;
}
