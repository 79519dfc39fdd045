// The reader: turns the classification server's answer, a small line-based
// subset of YAML, into a cobblerNode. Pure functions over bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "error.h"
#include "node.h"

// The node read from a whole response body, or the first error:
// "unexpected line: %q", "unexpected top-level key %q", "unsupported
// anchor, alias or tag: %q", or a section's own.
[[nodiscard]] Result<cobblerNode> parseCobbler(std::string_view body);

struct KeyValue {
  std::string_view key;    // trimmed
  std::string_view value;  // everything after the colon, untrimmed
  bool ok = false;
};

// Splits at the first colon that ends `s` or is followed by a blank; not ok
// when there is none or the key before it trims to nothing.
[[nodiscard]] KeyValue splitKV(std::string_view s);

// A section reader's content and where the first line it did not consume
// begins: past the body's end when it consumed them all.
template <class T>
struct Section {
  T content;
  std::size_t next = 0;
};

// The "classes" section whose key's line begins at body[keyLine], a class
// that a mapping names again kept once where it first stands; texts that
// reading changed go to `decoded`. Errors: "unsupported inline classes
// value: %q", "unexpected classes entry: %q", "unsupported anchor, alias or
// tag: %q", "invalid escape in quoted text: %q".
[[nodiscard]] Result<Section<std::vector<std::string_view>>> parseClasses(std::string_view body, std::size_t keyLine,
                                                                          Texts& decoded);

// The bracketed inline list "[a, 'b']" cut at every comma, each piece read as
// a quoted or plain scalar. Errors: an invalid escape in a piece, or
// "unsupported anchor, alias or tag: %q" with `line`, the list's line.
[[nodiscard]] Result<std::vector<std::string_view>> splitFlowList(std::string_view s, std::string_view line,
                                                                  Texts& decoded);

// The "parameters" section, as parseClasses: names unique (the last entry for
// a name wins) and in ascending byte order. Errors: "unsupported inline
// parameters value: %q", "unexpected parameters entry: %q", "unsupported
// anchor, alias or tag: %q".
[[nodiscard]] Result<Section<std::vector<Parameter>>> parseParameters(std::string_view body, std::size_t keyLine,
                                                                      Texts& decoded);
