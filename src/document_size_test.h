// What both readings' tests of the early refusal share: what an answer
// comes to, and the refusal's message.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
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
// refuses the longest that fits. Each answer is `head`, a filler and `tail`.
// Where the classes end the answer the filler is the last class's name, so
// that their own count comes to the document's length, and one that counts
// too few lets the reader pass the answer one character longer: the rows ask
// the reader itself to refuse that one. Else the filler is the last
// parameter's value, and the reader may leave the last characters to the
// length check at the end.
struct FullShape {
  const char* name;
  std::string head;
  std::string tail;
};

inline std::vector<FullShape> fullShapes() {
  const std::size_t room = kMaxDocumentCharacters - 100;
  const auto numbered = [](const char* prefix, std::size_t count, const char* before, const char* after) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += before + (prefix + std::to_string(1000000 + i)) + after;
    return out;
  };
  std::string repeated = "parameters:\n";
  // Counted each time, these alone would pass the limit twice: once to be
  // worth counting names, once more after that.
  for (std::size_t i = 0; i < kMaxDocumentCharacters / 3; ++i) repeated += "  a: x\n";
  return {
      {"two long class names", "classes:\n- " + std::string(room / 4, 'c') + "\n- d", "\n"},
      // "- c1000000" and "  - c1000000" with their line feeds: 24 each.
      {"many classes", "classes:\n" + numbered("c", room / 24, "- ", "\n") + "- d", "\n"},
      {"many classes inline", "classes: [" + numbered("c", room / 24, "", ", ") + "d", "]\n"},
      // In the yaml reading, "  c1000000: {}" and "  - c1000000": 28. The
      // last name, a key, stays short of the 1024 characters YAML takes.
      {"many classes as a mapping", "classes:\n" + numbered("c", room / 28, "  ", ": {}\n") + "  d", ": {}\n"},
      // "  a1000000: x" and a line feed: 14 each.
      {"many parameters", "parameters:\n" + numbered("a", room / 14, "  ", ": x\n") + "  p: ", "\n"},
      {"one key repeated", repeated + "  a: ", "\n"},
  };
}

// `shape` filled out to the longest answer whose document `read` makes fit,
// that document's length, and the same answer with one character more. The
// document holds a class's name twice, so that a class filler may leave it
// one short of the limit.
struct FilledOut {
  std::string fits;
  std::size_t length = 0;
  std::string over;
};

inline FilledOut fillOut(Reading read, const FullShape& shape) {
  std::size_t sizes[2] = {};
  for (std::size_t n = 0; n < 2; ++n) {
    const std::string answer = shape.head + std::string(n + 1, 'x') + shape.tail;  // the node views it
    const auto bare = read(answer);
    if (!bare) {
      ADD_FAILURE() << bare.error().message;
      return {};
    }
    sizes[n] = codePoints(renderENC(*bare));
  }
  EXPECT_LE(sizes[1], kMaxDocumentCharacters);
  const std::size_t each = sizes[1] - sizes[0];
  const std::size_t more = (kMaxDocumentCharacters - std::min(sizes[0], kMaxDocumentCharacters)) / each;
  const std::string fill(1 + more, 'x');
  return {shape.head + fill + shape.tail, sizes[0] + each * more, shape.head + fill + "x" + shape.tail};
}

// Each shape prints up to the limit and is refused one character past
// that, on its last line, where the text that passes the limit ends: by the
// reader itself, unless the shape is one of `leftToTheEnd`, which the length
// check at the end may refuse.
inline void expectRefusedFromTheLimitUp(Reading read, std::initializer_list<std::string_view> leftToTheEnd) {
  for (const FullShape& shape : fullShapes()) {
    SCOPED_TRACE(shape.name);
    const FilledOut filled = fillOut(read, shape);
    EXPECT_GT(filled.length + 2, kMaxDocumentCharacters);
    EXPECT_EQ(outcome(read, filled.fits), "printed " + std::to_string(filled.length));
    const std::string refusal = tooLong(static_cast<std::size_t>(std::ranges::count(filled.over, '\n')));
    if (std::ranges::find(leftToTheEnd, shape.name) != leftToTheEnd.end()) {
      EXPECT_EQ(outcome(read, filled.over), refusal);
      continue;
    }
    const auto refused = read(filled.over);
    ASSERT_FALSE(refused.has_value()) << "printed " << codePoints(renderENC(*refused));
    EXPECT_EQ(refused.error().message, refusal);
  }
}
