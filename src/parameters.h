// The default reading's "parameters" section: one level of `name: value`
// entries, every value a text.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "error.h"
#include "lines.h"
#include "node.h"

namespace reader {

// The "parameters" section whose key's line begins at body[keyLine]: names
// unique (the last entry for a name wins) and in ascending byte order; texts
// that reading changed go to `decoded`. Errors: "unsupported inline
// parameters value: %q", "unexpected parameters entry: %q", "unsupported
// anchor, alias or tag: %q", "invalid escape in quoted text: %q", or documentTooLong
// (layout.h) once the entries alone cannot fit.
[[nodiscard]] Result<Section<std::vector<Parameter>>> parseParameters(std::string_view body, std::size_t keyLine,
                                                                      Texts& decoded,
                                                                      EarlyRefusal refusal = EarlyRefusal::On);

}  // namespace reader
