#include "parse.h"

Result<cobblerNode> parseCobbler(std::string_view) { return cobblerNode{}; }
