// What both readings' tests of the early refusal share: what an answer
// comes to, and the refusal's message.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "node.h"
#include "render.h"
#include "text.h"

using Reading = Result<cobblerNode> (*)(std::string_view);

// The document that `read` makes of `answer` and its length, or the error
// that the reader or the length check in the end gives.
inline std::string outcome(Reading read, const std::string& answer) {
  const auto node = read(answer);
  if (!node) return node.error().message;
  const std::string document = renderENC(*node);
  if (auto fits = checkDocumentSize(document, answer); !fits) return fits.error().message;
  return "printed " + std::to_string(codePoints(document));
}

inline std::string tooLong(std::size_t line) {
  return "the document would be longer than the 3145728 characters that Puppet Server reads (line " +
         std::to_string(line) + ")";
}
