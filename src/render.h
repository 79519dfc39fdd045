// The writer: turns a cobblerNode into the text of the ENC document that
// Puppet reads. What it surely writes, and how long a document Puppet Server
// reads, layout.h says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "layout.h"
#include "node.h"

// Who chooses the node's environment. Server: the answer's, unless it is
// "testing" or empty. Agent: the agent keeps the one it asked for, and the
// document names none.
enum class EnvironmentRule : std::uint8_t { Server, Agent };

// The whole document: classes, the environment line as `rule` has it, and
// the parameters sorted by name with enc_role and enc_env (the answer's
// environment, whatever the rule) merged in. Every text of the node stands
// in it as scalar() writes it. The node's parameters are as the reader
// delivers them: unique names in ascending byte order.
[[nodiscard]] std::string renderENC(const cobblerNode& node, EnvironmentRule rule = EnvironmentRule::Server);
