// The default reading's "classes" section: a block list, a mapping of
// classes to their parameters (passed over), or an inline list.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "error.h"
#include "lines.h"
#include "node.h"

namespace reader {

// What one reading of a body carries from one classes section to the next.
struct ClassesReading {
  EarlyRefusal refusal = EarlyRefusal::On;
  // False once a flow collection under a class never closes, or text
  // follows it: YAML refuses the whole answer then, and no later flow is
  // looked for, so that each line is scanned once however many sections
  // the answer holds.
  bool flowsClosed = true;
};

// The "classes" section whose key's line begins at body[keyLine], a class
// that a mapping names again kept once where it first stands; texts that
// reading changed go to `decoded`. Errors: "unsupported inline classes
// value: %q", "unexpected classes entry: %q", "unsupported anchor, alias or
// tag: %q", "invalid escape in quoted text: %q", or documentTooLong
// (layout.h) once the classes alone cannot fit.
[[nodiscard]] Result<Section<std::vector<std::string_view>>> parseClasses(std::string_view body, std::size_t keyLine,
                                                                          Texts& decoded, ClassesReading& reading);
// The same, for a body of this one section.
[[nodiscard]] inline Result<Section<std::vector<std::string_view>>> parseClasses(std::string_view body,
                                                                                 std::size_t keyLine, Texts& decoded) {
  ClassesReading reading;
  return parseClasses(body, keyLine, decoded, reading);
}

// The bracketed inline list "[a, 'b']" cut at every comma, each piece read as
// a quoted or plain scalar, each counted in `bound` when given, as read on
// the line that begins at lineBegin. Errors: an invalid escape in a piece,
// "unsupported anchor, alias or tag: %q" with `line`, the list's line, or
// the bound's.
[[nodiscard]] Result<std::vector<std::string_view>> splitFlowList(std::string_view s, std::string_view line,
                                                                  Texts& decoded, SectionBound* bound = nullptr,
                                                                  std::size_t lineBegin = 0);

}  // namespace reader
