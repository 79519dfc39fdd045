// The default reading: turns the classification server's answer, a small
// line-based subset of YAML, into a cobblerNode. Pure functions over bytes.
#pragma once

#include <string_view>

#include "error.h"
#include "layout.h"
#include "node.h"

// The node read from a whole response body, or the first error:
// "unexpected line: %q", "unexpected top-level key %q", "unsupported
// anchor, alias or tag: %q", "invalid escape in quoted text: %q", "text is
// not valid UTF-8: %q", the document's length (documentTooLong, layout.h), or a
// section's own (classes.h, parameters.h).
[[nodiscard]] Result<cobblerNode> parseCobbler(std::string_view body);
// The same, but where `refusal` is Off, which only tests ask for: then no
// document is refused for its length.
[[nodiscard]] Result<cobblerNode> parseCobbler(std::string_view body, EarlyRefusal refusal);
