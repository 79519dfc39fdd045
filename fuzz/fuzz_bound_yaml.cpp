// The yaml reading's early refusal, on and off: see bound.h.
#include "yaml_reader.h"

namespace {
constexpr Result<cobblerNode> (*kReading)(std::string_view, EarlyRefusal) = parseYAML;
}  // namespace

#include "bound.h"
