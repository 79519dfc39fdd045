// The length past which Puppet Server reads no document, and the readers'
// words for a node whose document passes it.
#include "layout.h"

#include <algorithm>
#include <string>

std::unexpected<Error> documentTooLong(std::size_t line) {
  return fail("the document would be longer than the " + std::to_string(kMaxDocumentCharacters) +
              " characters that Puppet Server reads (line " + std::to_string(line) + ")");
}

Result<void> checkDocumentSize(std::string_view document, std::string_view body) {
  if (codePoints(document) <= kMaxDocumentCharacters) return {};
  const std::string_view read = body.substr(0, body.empty() ? 0 : body.size() - 1);
  return documentTooLong(static_cast<std::size_t>(std::ranges::count(read, '\n')) + 1);
}
