// The default reading: turns the classification server's answer, a small
// line-based subset of YAML, into a cobblerNode. Pure functions over bytes.
#pragma once

#include <string_view>

#include "error.h"
#include "node.h"

// The node read from a whole response body, or the first error:
// "unexpected line: %q", "unexpected top-level key %q", "unsupported
// anchor, alias or tag: %q", "invalid escape in quoted text: %q", "text is
// not valid UTF-8: %q", the document's length (documentTooLong, render.h), or a
// section's own (classes.h, parameters.h).
[[nodiscard]] Result<cobblerNode> parseCobbler(std::string_view body);
