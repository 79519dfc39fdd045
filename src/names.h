// The order of a node's parameters, one rule for both readings.
#pragma once

#include <vector>

#include "node.h"

// Entries in the order the answer gives them become names unique, in
// ascending byte order, the last entry of a name winning. Costs one look
// when they come so already, as the server's dumper sends them.
void orderNames(std::vector<Parameter>& entries);
