// Ties what layout.h says the writer surely writes to what renderENC writes:
// each piece the readers count is no more than its text in the document,
// and its most no less. A change to the layout that the bound misses fails
// here before it refuses a node that fits.
#include "layout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "render.h"
#include "text.h"
#include "yaml_reader.h"

namespace {

// Texts of every form the writer has: plain, single-quoted, double-quoted
// with escapes, multi-byte, empty, typed plain, and keys long enough for
// the explicit form.
const std::vector<std::string> kTexts = {
    "a",
    "web",
    "role::web",
    "",
    " lead",
    "it's",
    "'",
    "#x",
    "- a",
    "a: b",
    "yes",
    "1.5",
    "<<",
    "\xC3\xA9t\xC3\xA9",
    "\xF0\x9F\x90\x98",
    "line\nbreak",
    std::string("nul\0", 4),
    "\x01\x02\x7F",
    "tab\there",
    "\\\"",
    "\xC2\x85",
    "\xE2\x80\xA8",
    "\xEF\xBF\xBE",
    std::string(999, 'k'),
    std::string(1001, 'k'),
    std::string(600, '\x01'),
};

std::size_t written(const cobblerNode& node) { return codePoints(renderENC(node)); }

cobblerNode textNode(const std::vector<std::string_view>& classes, const std::vector<Parameter>& parameters) {
  cobblerNode node;
  node.classes = classes;
  node.parameters = parameters;
  return node;
}

// What one more class or parameter adds to a document that has some.
TEST(Layout, BoundsEachClassAndParameterByWhatTheWriterAdds) {
  const std::size_t before = written(textNode({"base"}, {{"a", "x"}}));
  for (const std::string& t : kTexts) {
    SCOPED_TRACE(quoteText(t.substr(0, 40)));
    const std::size_t withClass = written(textNode({"base", t}, {{"a", "x"}})) - before;
    EXPECT_LE(layout::leastClass(t), withClass);
    EXPECT_GE(layout::mostClass(t), withClass);
    for (const std::string& v : kTexts) {
      // Sorted after "a", and never the writer's own enc_role or enc_env.
      const std::string name = "b" + t;
      const std::size_t withEntry = written(textNode({"base"}, {{"a", "x"}, {name, v}})) - before;
      EXPECT_LE(layout::leastEntry(name, v), withEntry) << quoteText(v.substr(0, 40));
      EXPECT_LE(layout::leastEntry(name), withEntry) << quoteText(v.substr(0, 40));
      EXPECT_GE(layout::mostEntry(name, v), withEntry) << quoteText(v.substr(0, 40));
    }
  }
}

// Whole documents, empty sections and the environment's lines included:
// the fixed lines and the pieces at the least, and at the most.
TEST(Layout, BoundsWholeDocuments) {
  struct Row {
    const char* name;
    std::vector<std::string_view> classes;
    std::vector<Parameter> parameters;
    std::string_view environment;
    bool hasEnvironment = false;
  };
  const std::string longName(1200, 'n');
  const Row rows[] = {
      {"nothing", {}, {}, {}},
      {"one class", {"a"}, {}, {}},
      {"one parameter", {}, {{"a", "b"}}, {}},
      {"the server's enc_role and enc_env", {"c"}, {{"enc_env", "e"}, {"enc_role", "r"}}, {}},
      {"quoted, escaped and long", {"", "it's", "\x01"}, {{longName, "\n"}, {"z", ""}}, {}},
      {"an environment", {"a"}, {{"p", "v"}}, "production", true},
      {"an empty environment", {}, {}, "", true},
      {"an escaped environment", {}, {{"enc_env", "old"}}, "\x01\x02", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cobblerNode node = textNode(row.classes, row.parameters);
    node.environment = row.environment;
    node.hasEnvironment = row.hasEnvironment;
    std::size_t least = layout::kFixedLines;
    std::size_t most = layout::kFixedLines + 2 * layout::kEmptySection;
    for (std::string_view c : row.classes) {
      least += layout::leastClass(c);
      most += layout::mostClass(c);
    }
    for (const Parameter& p : row.parameters) {
      if (p.name != layout::kRoleName && p.name != layout::kEnvName) least += layout::leastEntry(p.name, p.value);
      most += layout::mostEntry(p.name, p.value);
    }
    if (row.hasEnvironment) {
      most += layout::kEnvironmentKey.size() + layout::mostText(row.environment) + 1;
      most += layout::mostEntry(layout::kEnvName, row.environment);
    }
    const std::size_t length = written(node);
    EXPECT_LE(least, length);
    EXPECT_GE(most, length);
  }
}

// The yaml reading's units, as its composer adds them up for a value: what
// the value adds to the document is never less.
std::size_t leastOf(const Value& v) {
  namespace n = layout::node;
  if (v.kind != Value::Kind::List && v.kind != Value::Kind::Map) {
    return n::leastScalar(v.kind == Value::Kind::Text, v.text);
  }
  if (v.items.empty()) return n::kEmptyCollection;
  std::size_t sum = 0;
  if (v.kind == Value::Kind::List) {
    for (const Value& item : v.items) sum += n::kItemMark + leastOf(item);
  } else {
    for (const Value& item : v.items) sum += leastOf(item);
  }
  return sum;
}

TEST(Layout, BoundsTheYamlReadingsNodes) {
  namespace n = layout::node;
  const char* const values[] = {
      "x",        "''",          "\"\\x01\"",   "null",  "~",     "true",     "12",       "0x10",
      "1.5e3",    "-0.5",        "'yes'",       "'<<'",    "[]",    "{}",       "[a, '', 1]", "{a: 1, b: [2]}",
      "[[], {}]", "[{a: [b]}]",  "{'': ~, 1: x}", "\xC3\xA9", "'it''s'", "\"a\\nb\"", "[\"\\t\"]", "{p: 1, p: 2}",
  };
  const auto length = [](const std::string& answer) {
    auto node = parseYAML(answer);
    EXPECT_TRUE(node.has_value()) << answer;
    return node ? written(*node) : 0;
  };
  const std::size_t noParameter = length("parameters:\n  a: 1\n");
  const std::size_t noItem = length("parameters:\n  a: [0]\n");
  const std::size_t noClass = length("classes:\n- base\n");
  const std::size_t noMapped = length("classes:\n  base:\n");
  for (const char* value : values) {
    SCOPED_TRACE(value);
    auto read = parseYAML(std::string("parameters: {v: ") + value + "}\n");
    ASSERT_TRUE(read.has_value());
    const Value& v = *read->parameters.at(0).data;
    const std::size_t key = n::leastScalar(true, "p");
    // A parameter, and what a later entry of its key may leave of it.
    const std::size_t entry = length(std::string("parameters:\n  a: 1\n  p: ") + value + "\n") - noParameter;
    EXPECT_LE(key + leastOf(v), entry);
    EXPECT_LE(key + n::kLeastValue, entry);
    // An item of a list, and a mapping there, whose first entry stands on
    // the dash's line.
    const std::size_t item = length(std::string("parameters:\n  a: [0, ") + value + "]\n") - noItem;
    EXPECT_LE(n::kItemMark + leastOf(v), item);
    const std::size_t inItem = length(std::string("parameters:\n  a: [0, {p: ") + value + "}]\n") - noItem;
    EXPECT_LE(n::kItemMark + key + leastOf(v), inItem);
    EXPECT_LE(n::kItemMark + key + n::kLeastFirstValue, inItem);
    if (v.kind != Value::Kind::List && v.kind != Value::Kind::Map && v.kind != Value::Kind::Null) {
      const std::size_t listed = length(std::string("classes:\n- base\n- ") + value + "\n") - noClass;
      EXPECT_LE(n::kClassCopies * (n::kItemMark + leastOf(v)) + n::kRoleIndent, listed);
    }
    if (v.kind == Value::Kind::Map || v.kind == Value::Kind::Null) {
      const std::size_t mapped = length(std::string("classes:\n  base:\n  p: ") + value + "\n") - noMapped;
      EXPECT_LE(n::kClassCopies * (key + leastOf(v)), mapped);
      EXPECT_LE(n::kClassCopies * (key + n::kLeastValue), mapped);
    }
  }
  // What every document holds.
  EXPECT_EQ(length(""), layout::kFixedLines + 2 * layout::kEmptySection);
}

}  // namespace
