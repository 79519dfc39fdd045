// What the default reading's tests share: a section's lines as the body the
// readers take, and the node's texts as plain values to compare.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "node.h"

using Names = std::vector<std::string>;
using Params = std::unordered_map<std::string, std::string>;
using Lines = std::vector<std::string_view>;

// A section's lines as the body the readers take, the key's line first.
struct Body {
  std::string text;

  explicit Body(const Lines& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) text += '\n';
      text += lines[i];
    }
  }

  // The index of the last line consumed by a reader that stopped at `next`.
  [[nodiscard]] std::size_t lastLine(std::size_t next) const {
    const std::string_view before = std::string_view(text).substr(0, next);
    const auto feeds = static_cast<std::size_t>(std::ranges::count(before, '\n'));
    return next > text.size() ? feeds : feeds - 1;
  }
};

template <class Text>
Names texts(const std::vector<Text>& items) {
  return Names(items.begin(), items.end());
}

// The parameters as a map, once their order is checked: unique names in
// ascending byte order, which the writer relies on.
inline Params asMap(const std::vector<Parameter>& parameters) {
  Params map;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(parameters[i - 1].name, parameters[i].name) << "at entry " << i;
    }
    map.emplace(parameters[i].name, parameters[i].value);
  }
  return map;
}

struct SectionErrorRow {
  const char* name;
  Lines lines;  // the key's line is lines[0]
  std::string message;
};
