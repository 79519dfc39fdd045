// What YAML means by the texts of the server's answer: quoted scalars with
// their escapes and folded lines, block scalars, node properties and
// comments. The reader's small text rules, apart from its walk over the
// lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "node.h"

// Where a comment begins in `s`: the first blank or tab followed by '#', or
// npos.
[[nodiscard]] std::size_t commentStart(std::string_view s);

// True when `rest`, what follows an alias on its line, is blanks or tabs
// and then a comment.
[[nodiscard]] bool isComment(std::string_view rest);

// True when `rest`, what follows a quoted scalar's closing quote, a block
// header's indicators or a flow collection's closing bracket on its line, is
// a comment after any blanks or tabs: YAML needs no blank before its '#'.
[[nodiscard]] bool isCommentAfterQuote(std::string_view rest);

// The index of the quote in `line`, searched from `from`, that closes a
// scalar opened by `quote` (' or "); npos when the line holds none. A
// backslash escapes the next byte inside double quotes; '' is no closing
// quote inside single quotes.
[[nodiscard]] std::size_t closingQuote(std::string_view line, char quote, std::size_t from);

// The text of a quoted scalar written from its opening to its closing quote,
// its lines joined by line feeds: escapes decoded ('' inside single quotes),
// line breaks folded to a blank, empty lines to line feeds. Error: "invalid
// escape in quoted text: %q" with `written`.
[[nodiscard]] Result<std::string> decodeQuoted(std::string_view written);

// `s` read as one scalar on one line: a quoted scalar that is all of the
// text but blanks and tabs at its ends (a comment may follow it when
// `comments`) is decoded, into
// `decoded` where decoding changes it; anything else is taken as written,
// cut at a comment when `comments`, and trimmed. The result views `s` or
// `decoded`.
[[nodiscard]] Result<std::string_view> readScalar(std::string_view s, bool comments, Texts& decoded);

// True when `s` holds a colon that ends it or is followed by a blank.
[[nodiscard]] bool hasColonBlank(std::string_view s);

// True when `line`'s first character that is no white space is '#'.
[[nodiscard]] bool isCommentLine(std::string_view line);

// isNodeProperty's work once `s` begins with '&', '*' or '!'.
[[nodiscard]] bool isNodePropertyToken(std::string_view s);

// True when YAML 1.1 reads the plain scalar `s` (trimmed; a comment may
// follow it) as an anchor ("&name", alone or before a value), a tag ("!", "!name",
// "!!type", "!<uri>", alone or before a value) or an alias ("*name" alone).
// Texts that YAML cannot read at all, such as "*** note ***", are none.
[[nodiscard]] inline bool isNodeProperty(std::string_view s) {
  // Most texts begin otherwise: told without a call.
  return !s.empty() && (s.front() == '&' || s.front() == '*' || s.front() == '!') && isNodePropertyToken(s);
}

struct BlockHeader {
  bool folded = false;     // '>' rather than '|'
  int chomping = 0;        // -1 strip ('-'), 0 clip, 1 keep ('+')
  std::size_t indent = 0;  // the indentation digit; 0 when the first line sets it
};

// The header of a block scalar when the trimmed value `s` is one: '|' or
// '>', at most one chomping indicator and one indentation digit 1-9 in
// either order, then nothing or a comment, which may follow at once.
[[nodiscard]] std::optional<BlockHeader> blockHeader(std::string_view s);

struct BlockScalar {
  std::string text;
  std::size_t length = 0;  // bytes of `lines` taken, whole lines; past its end when all
  bool stray = false;      // it ends at a line deeper than its entry, which YAML refuses
};

// The block scalar that `header` opens on an entry indented `entryIndent`,
// read from `lines` (the body after the header's line) as YAML 1.1 reads it:
// literal or folded, chomped, its lines at the indentation that the digit or
// its first line sets. Lines of blanks and tabs alone count as empty lines.
[[nodiscard]] BlockScalar decodeBlock(const BlockHeader& header, std::size_t entryIndent, std::string_view lines);
