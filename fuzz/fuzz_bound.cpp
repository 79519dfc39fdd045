// The default reading's early refusal, on and off: see bound.h.
#include "parse.h"

namespace {
constexpr Result<cobblerNode> (*kReading)(std::string_view, EarlyRefusal) = parseCobbler;
}  // namespace

#include "bound.h"
