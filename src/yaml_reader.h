// The yaml reading: the server's answer read as YAML 1.1 by libyaml, with
// its lists, nested mappings and types, into a cobblerNode. A pure function
// over bytes, beside the default reader.
#pragma once

#include <cstddef>
#include <string_view>

#include "error.h"
#include "layout.h"
#include "node.h"

// Collections nest at most this deep in an answer, the top level included.
inline constexpr int kMaxDepth = 64;

// The node that the whole response body means, or the first error: the
// parser's own ("PROBLEM at line L, column C"), "answer holds more than one
// YAML document", "top level is not a mapping", "unexpected top-level key
// %q", "classes must be a list or a mapping", "parameters must be a
// mapping", "environment is not a scalar", those of the scalar typing, and
// those of aliases, tags, depth and size; each ends with where it stands.
// The node owns its texts (`data`); it does not view the body.
[[nodiscard]] Result<cobblerNode> parseYAML(std::string_view body);
// The same, but where `refusal` is Off, which only tests ask for: then no
// document is refused for its length.
[[nodiscard]] Result<cobblerNode> parseYAML(std::string_view body, EarlyRefusal refusal);
