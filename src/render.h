// The writer: turns a cobblerNode into the text of the ENC document that
// Puppet reads, and says whether Puppet Server reads one that long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "node.h"

// Puppet Server reads no ENC document longer than this many characters.
inline constexpr std::size_t kMaxDocumentCharacters = 3145728;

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

// "the document would be longer than the %d characters that Puppet Server
// reads (line %d)": the readers' words for a node that cannot fit, `line`
// being where that became certain.
[[nodiscard]] std::unexpected<Error> documentTooLong(std::size_t line);

// Error unless `document`, made of the answer `body`, holds at most
// kMaxDocumentCharacters characters: documentTooLong with the body's last
// line, where the whole answer had been read.
[[nodiscard]] Result<void> checkDocumentSize(std::string_view document, std::string_view body);
