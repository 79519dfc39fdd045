// The writer: turns a cobblerNode into the text of the ENC document that
// Puppet reads. Cannot fail.
#pragma once

#include <string>

#include "node.h"

// The whole document: classes, environment (left out when "testing"), and
// the parameters sorted by name with enc_role and enc_env merged in. Every
// text of the node stands in it as scalar() writes it. The node's parameters
// are as the reader delivers them: unique names in ascending byte order.
[[nodiscard]] std::string renderENC(const cobblerNode& node);
