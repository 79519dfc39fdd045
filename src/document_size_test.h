// What both readings' tests of the early refusal share: what an answer
// comes to, and the refusal's message.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Answers that each reading's bound counts nearly whole, to fill out to the
// limit: a bound that counts one character too many for a class or an entry
// refuses them, one that counts too few lets the one beyond pass. Each ends
// in its parameters section; its last entry, `key` with a plain value, is
// what fills the document out.
struct FullShape {
  const char* name;
  std::string lines;
  std::string key;
};

inline std::vector<FullShape> fullShapes() {
  const std::size_t room = kMaxDocumentCharacters - 100;
  const auto numbered = [](const char* prefix, std::size_t count, const char* before, const char* after) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += before + (prefix + std::to_string(1000000 + i)) + after;
    return out;
  };
  std::string inlineList = numbered("c", room / 24, "", ", ");
  inlineList.resize(inlineList.size() - 2);
  std::string repeated = "parameters:\n";
  // Counted each time, these alone would pass the limit twice: once to be
  // worth counting names, once more after that.
  for (std::size_t i = 0; i < kMaxDocumentCharacters / 3; ++i) repeated += "  a: x\n";
  return {
      {"two long class names",
       "classes:\n- " + std::string(room / 4, 'c') + "\n- " + std::string(room / 4, 'd') + "\nparameters:\n", "p"},
      // "- c1000000" and "  - c1000000" with their line feeds: 24 each.
      {"many classes", "classes:\n" + numbered("c", room / 24, "- ", "\n") + "parameters:\n", "p"},
      {"many classes inline", "classes: [" + inlineList + "]\nparameters:\n", "p"},
      // In the yaml reading, "  c1000000: {}" and "  - c1000000": 28.
      {"many classes as a mapping", "classes:\n" + numbered("c", room / 28, "  ", ": {}\n") + "parameters:\n", "p"},
      // "  a1000000: x" and a line feed: 14 each.
      {"many parameters", "parameters:\n" + numbered("a", room / 14, "  ", ": x\n"), "p"},
      {"one key repeated", repeated, "a"},
  };
}

// `shape` filled out so that `read` makes a document of the limit, and the
// same with one character more: the last value takes what the rest leaves.
inline std::pair<std::string, std::string> fillOut(Reading read, const FullShape& shape) {
  const std::string head = shape.lines + "  " + shape.key + ": ";
  const std::string answer = head + "x\n";
  const auto bare = read(answer);
  if (!bare) {
    ADD_FAILURE() << bare.error().message;
    return {};
  }
  const std::size_t size = codePoints(renderENC(*bare));
  EXPECT_LE(size, kMaxDocumentCharacters);
  const std::string fill(1 + kMaxDocumentCharacters - std::min(size, kMaxDocumentCharacters), 'x');
  return {head + fill + "\n", head + fill + "x\n"};
}

// Each shape prints at the limit and is refused one character past it, on
// its last line, where the value that passes the limit ends.
inline void expectRefusedFromTheLimitUp(Reading read) {
  for (const FullShape& shape : fullShapes()) {
    SCOPED_TRACE(shape.name);
    const auto [atLimit, over] = fillOut(read, shape);
    EXPECT_EQ(outcome(read, atLimit), "printed " + std::to_string(kMaxDocumentCharacters));
    EXPECT_EQ(outcome(read, over), tooLong(static_cast<std::size_t>(std::ranges::count(over, '\n'))));
  }
}
