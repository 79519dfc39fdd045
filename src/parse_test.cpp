// Tests of the reader: the top-level scanner on whole bodies, each section
// reader on line lists, the shared text helpers, and every message byte for
// byte as a user meets it in the Puppet server's log.
#include "parse.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using Params = std::unordered_map<std::string, std::string>;

template <class Text>
Names texts(const std::vector<Text>& items) {
  return Names(items.begin(), items.end());
}

// The parameters as a map, once their order is checked: unique names in
// ascending byte order, which the writer relies on.
Params asMap(const std::vector<Parameter>& parameters) {
  Params map;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(parameters[i - 1].name, parameters[i].name) << "at entry " << i;
    }
    map.emplace(parameters[i].name, parameters[i].value);
  }
  return map;
}

// ---- parseCobbler ----

struct NodeRow {
  const char* name;
  std::string body;
  Names classes;
  bool hasEnvironment;
  std::string environment;
  Params parameters;
};

void expectNode(const NodeRow& row) {
  SCOPED_TRACE(row.name);
  const auto node = parseCobbler(row.body);
  ASSERT_TRUE(node.has_value()) << node.error().message;
  EXPECT_EQ(texts(node->classes), row.classes);
  EXPECT_EQ(node->hasEnvironment, row.hasEnvironment);
  EXPECT_EQ(node->environment, row.environment);
  EXPECT_EQ(asMap(node->parameters), row.parameters);
}

TEST(ParseCobbler, ReadsTypicalAnswer) {
  expectNode({"typical",
              "classes:\n- base\n- ntp\nparameters:\n  site: 'ams1'\n  role: web\nenvironment: production\n",
              {"base", "ntp"},
              true,
              "production",
              {{"site", "ams1"}, {"role", "web"}}});
}

TEST(ParseCobbler, ScansTopLevelKeys) {
  const NodeRow rows[] = {
      {"empty_body", "", {}, false, "", {}},
      {"blank_lines_only", " \n\t\n\r\n\r\n", {}, false, "", {}},
      {"all_lines_indented", "  classes:\n  - a\n\tenvironment: x\n  parameters:\n    k: v\n", {}, false, "", {}},
      {"no_final_line_feed", "environment: prod", {}, true, "prod", {}},
      {"crlf_inline_values", "classes: [a]\r\nenvironment: prod\r\nparameters: {}\r\n", {"a"}, true, "prod", {}},
      {"crlf_blank_before_cr", "classes: \r\n- a\r\nparameters: \r\n  k: v\r\n", {"a"}, false, "", {{"k", "v"}}},
      {"blanks_and_tabs_before_colon", "environment \t: prod", {}, true, "prod", {}},
      {"environment_bare_colon", "environment:", {}, true, "", {}},
      {"environment_empty_quotes", "environment: ''", {}, true, "", {}},
      {"environment_quoted", "environment: \"prod\"", {}, true, "prod", {}},
      {"environment_holds_colons", "environment: a: b:c ", {}, true, "a: b:c", {}},
      {"environment_tilde", "environment: ~", {}, true, "~", {}},
      {"environment_null", "environment: null", {}, true, "null", {}},
      {"environment_lone_quote", "environment: '", {}, true, "'", {}},
      {"environment_mismatched_quotes", "environment: \"prod'", {}, true, "\"prod'", {}},
      {"environment_quote_at_one_end", "environment: prod'", {}, true, "prod'", {}},
      {"any_order", "environment: e\nparameters:\n  a: 1\nclasses: [x]\n", {"x"}, true, "e", {{"a", "1"}}},
      {"last_environment_wins", "environment: a\nenvironment: b\n", {}, true, "b", {}},
      {"later_classes_replace", "classes:\n- a\n- b\nclasses: [c]\n", {"c"}, false, "", {}},
      {"later_parameters_replace", "parameters:\n  a: 1\n  b: 2\nparameters:\n  c: 3\n", {}, false, "", {{"c", "3"}}},
      {"later_empty_parameters_replace", "parameters:\n  a: 1\nparameters: {}\n", {}, false, "", {}},
      {"indented_after_inline_sections", "classes: [a]\n  - b\nparameters: {}\n  c: d\n", {"a"}, false, "", {}},
      {"indented_after_environment", "environment: e\n  x: y\n  - z\n", {}, true, "e", {}},
      {"indented_before_first_key", "  junk\n\t- more\nenvironment: e\n", {}, true, "e", {}},
      {"sections_followed_by_blank_lines", "classes:\n- a\n\n\nparameters:\n  k: v\n\n", {"a"}, false, "",
       {{"k", "v"}}},
  };
  for (const auto& row : rows) expectNode(row);
}

struct ErrorRow {
  const char* name;
  std::string body;
  std::string message;
};

TEST(ParseCobbler, StopsAtFirstErrorWithExactMessage) {
  const ErrorRow rows[] = {
      {"crlf_bare_colon", "classes:\r\n- a\r\n", R"(unexpected line: "classes:\r")"},
      {"no_blank_after_colon", "environment:prod", R"(unexpected line: "environment:prod")"},
      {"tab_after_colon", "environment:\tprod", R"(unexpected line: "environment:\tprod")"},
      {"document_start", "---\nclasses: []\n", R"(unexpected line: "---")"},
      {"comment", "# generated\nclasses: []\n", R"(unexpected line: "# generated")"},
      {"list_item", "- a", R"(unexpected line: "- a")"},
      {"lone_colon", ":", R"(unexpected line: ":")"},
      {"empty_key", ": x", R"(unexpected line: ": x")"},
      {"trailing_blank_kept_in_line", "web ", R"(unexpected line: "web ")"},
      {"bom_without_key", "\xEF\xBB\xBF---", R"(unexpected line: "\ufeff---")"},
      {"unknown_key", "nodes: x", R"(unexpected top-level key "nodes")"},
      {"capitalised_key", "Classes: []", R"(unexpected top-level key "Classes")"},
      {"quoted_key", "\"classes\": []", R"(unexpected top-level key "\"classes\"")"},
      {"colon_inside_key", "environment:x: y", R"(unexpected top-level key "environment:x")"},
      {"list_item_with_colon", "- a: b", R"(unexpected top-level key "- a")"},
      {"comment_with_colon", "# note: x", R"(unexpected top-level key "# note")"},
      {"bom_before_key", "\xEF\xBB\xBF" "classes: []", R"(unexpected top-level key "\ufeffclasses")"},
      {"first_error_wins", "environment: e\nfoo: bar\nclasses: x\n", R"(unexpected top-level key "foo")"},
      {"after_parameters_block", "parameters:\n  a: b\nfoo:\n", R"(unexpected top-level key "foo")"},
      {"classes_error_unchanged", "classes: web", R"(unsupported inline classes value: "web")"},
      {"classes_entry_error_unchanged", "classes:\n  bad\r\n", R"(unexpected classes entry: "  bad\r")"},
      {"parameters_error_unchanged", "parameters: []", R"(unsupported inline parameters value: "[]")"},
      {"parameters_entry_error_unchanged", "parameters:\n\ta\r\n", R"(unexpected parameters entry: "\ta\r")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto node = parseCobbler(row.body);
    ASSERT_FALSE(node.has_value());
    EXPECT_EQ(node.error().message, row.message);
  }
}

// Answers as the server's dumper writes them: non-ASCII escaped inside
// double quotes, single quotes doubled, long texts folded at 80 columns.
TEST(ParseCobbler, ReadsTextsAsTheServerDumpsThem) {
  const NodeRow rows[] = {
      {"escaped_non_ascii_everywhere",
       "classes:\n- base\n- \"gr\\xF6\\xDFe::x\"\nenvironment: \"\\xE9t\\xE9\"\nparameters:\n"
       "  \"gr\\xF6\\xDFe\": L\n  loc: \"Z\\xFCrich\"\n  rocket: \"\\U0001F680\"\n  tokyo: \"\\u6771\\u4EAC\"\n",
       {"base", "gr\xC3\xB6\xC3\x9F" "e::x"},
       true,
       "\xC3\xA9t\xC3\xA9",
       {{"gr\xC3\xB6\xC3\x9F" "e", "L"},
        {"loc", "Z\xC3\xBCrich"},
        {"rocket", "\xF0\x9F\x9A\x80"},
        {"tokyo", "\xE6\x9D\xB1\xE4\xBA\xAC"}}},
      {"doubled_quotes_and_quoted_names",
       "parameters:\n  apos: 'Don''t panic: it''s managed'\n  'yes': 'yes'\n  'a: b': c\n",
       {},
       false,
       "",
       {{"apos", "Don't panic: it's managed"}, {"yes", "yes"}, {"a: b", "c"}}},
      {"folded_with_colon_blank_on_next_line",
       "parameters:\n  motd: 'Authorized use only. All activity on this system is monitored and recorded\n"
       "    by the SOC team. Contact: soc@example.com for help'\n  z: 1\n",
       {},
       false,
       "",
       {{"motd",
         "Authorized use only. All activity on this system is monitored and recorded by the SOC team. Contact: "
         "soc@example.com for help"},
        {"z", "1"}}},
      {"multi_line_single_quoted",
       "parameters:\n  ml2: 'Line 1\n\n    Line 2\n\n    '\n  ml3: 'first\n\n    second'\n",
       {},
       false,
       "",
       {{"ml2", "Line 1\nLine 2\n"}, {"ml3", "first\nsecond"}}},
      {"double_quoted_with_escaped_breaks_and_crlf",
       "parameters: \r\n  long: \"Z\\xFCrich Z\\xFC\\\r\n    rich Z\\xFCrich \"\r\n  ml: \"Line 1\\n\\n  Line 2\"\r\n",
       {},
       false,
       "",
       {{"long", "Z\xC3\xBCrich Z\xC3\xBCrich Z\xC3\xBCrich "}, {"ml", "Line 1\n\n  Line 2"}}},
      {"plain_continued",
       "parameters:\n  sp2: a  b  c\n    k l\n\n    m - n\n  x: y\n    z # end\n  after: v\n",
       {},
       false,
       "",
       {{"sp2", "a  b  c k l\nm - n"}, {"x", "y z"}, {"after", "v"}}},
      {"plain_not_continued_after_comment_or_by_entries",
       "parameters:\n  a: b # c\n  n:\n    inner: v\n",
       {},
       false,
       "",
       {{"a", "b"}, {"n", ""}, {"inner", "v"}}},
      {"comments_after_values",
       "classes: [a, b] # two\nclasses:\n- base # first\n- 'ntp' # second\nenvironment: production # default\n"
       "parameters: {} # none\nparameters:\n  role: web # why\n",
       {"base", "ntp"},
       true,
       "production",
       {{"role", "web"}}},
      {"flow_list_items_decoded", "classes: ['it''s', \"\\xE9\"]\n", {"it's", "\xC3\xA9"}, false, "", {}},
      {"folded_class_and_environment",
       "classes:\n- 'say \"hi\" say\n  \"hi\" '\n- base\nenvironment: 'trailing\n\n  '\n",
       {"say \"hi\" say \"hi\" ", "base"},
       true,
       "trailing\n",
       {}},
      {"folded_plain_class_and_environment_but_not_list_items",
       "classes:\n- 0 1 2\n  3 4\n- web\n  - nested\n  - more\nenvironment: lorem ipsum\n  dolor\n  - x\n",
       {"0 1 2 3 4", "web"},
       true,
       "lorem ipsum dolor",
       {}},
      {"lone_quote_on_its_own_line_kept", "parameters:\n  a: 'abc\n  b: \"x\n", {}, false, "",
       {{"a", "'abc"}, {"b", "\"x"}}},
  };
  for (const auto& row : rows) expectNode(row);
}

TEST(ParseCobbler, RefusesBrokenQuotesAndInvalidUTF8) {
  const ErrorRow rows[] = {
      {"invalid_escape_in_value", "parameters:\n  a: \"x\\qy\"\n", R"(invalid escape in quoted text: "\"x\\qy\"")"},
      {"invalid_escape_in_environment", "environment: \"\\uDC00\"", R"(invalid escape in quoted text: "\"\\uDC00\"")"},
      {"invalid_escape_in_class", "classes:\n- \"\\z\"\n", R"(invalid escape in quoted text: "\"\\z\"")"},
      {"unclosed_before_block_ends", "parameters:\n  motd: 'never\n    closed\nenvironment: e\n",
       R"(unexpected parameters entry: "  motd: 'never")"},
      {"class_never_closed", "classes:\n- 'a\n  b\n", R"(unexpected classes entry: "- 'a")"},
      {"environment_never_closed", "environment: \"a\n  b\n", R"(unexpected line: "environment: \"a")"},
      {"text_after_closing_quote_on_later_line", "parameters:\n  motd: 'a\n    b' c\n",
       R"(unexpected parameters entry: "  motd: 'a")"},
      {"invalid_utf8_value", "parameters:\n  a: \"\xFF\"\n", R"(text is not valid UTF-8: "\xff")"},
      {"invalid_utf8_class", "classes: [ok, \"caf\xE9\"]\n", R"(text is not valid UTF-8: "caf\xe9")"},
      {"invalid_utf8_environment", "environment: \xC3\n", R"(text is not valid UTF-8: "\xc3")"},
      {"surrogate_bytes_name", "parameters:\n  \xED\xA0\x80: x\n", R"(text is not valid UTF-8: "\xed\xa0\x80")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto node = parseCobbler(row.body);
    ASSERT_FALSE(node.has_value());
    EXPECT_EQ(node.error().message, row.message);
  }
}

// A quadratic walk would not finish here in any reasonable time.
TEST(ParseCobbler, ReadsLargeSectionsInOnePass) {
  constexpr std::size_t kEntries = 200000;
  std::string body = "classes:\n";
  for (std::size_t i = 0; i < kEntries; ++i) body += "- c" + std::to_string(i) + "\n";
  body += "parameters:\n";
  for (std::size_t i = 0; i < kEntries; ++i) body += "  p" + std::to_string(i) + ": v" + std::to_string(i) + "\n";
  body += "environment: e\n";
  const auto node = parseCobbler(body);
  ASSERT_TRUE(node.has_value()) << node.error().message;
  ASSERT_EQ(node->classes.size(), kEntries);
  EXPECT_EQ(node->classes.back(), "c199999");
  ASSERT_EQ(node->parameters.size(), kEntries);
  const Params parameters = asMap(node->parameters);
  EXPECT_EQ(parameters.at("p123456"), "v123456");
  EXPECT_EQ(node->environment, "e");
}

// ---- splitKV ----

TEST(SplitKV, SplitsAtFirstColonEndingTextOrFollowedByBlank) {
  struct Row {
    const char* name;
    std::string_view in;
    std::string_view key;
    std::string_view value;
    bool ok;
  };
  const Row rows[] = {
      {"plain", "a: b", "a", " b", true},
      {"colon_ends_text", "a:", "a", "", true},
      {"value_untrimmed", "  k \t:  v \r", "k", "  v \r", true},
      {"value_keeps_later_colons", "a: b: c", "a", " b: c", true},
      {"earlier_colon_joins_key", "a:b: c", "a:b", " c", true},
      {"double_colon_at_end", "a::", "a:", "", true},
      {"no_colon", "abc", "", "", false},
      {"empty", "", "", "", false},
      {"letter_after_colon", "a:b", "", "", false},
      {"tab_after_colon", "a:\tb", "", "", false},
      {"cr_after_colon", "a:\r", "", "", false},
      {"empty_key_does_not_resume", ": a: b", "", "", false},
      {"blank_key", " \t: x", "", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const KeyValue kv = splitKV(row.in);
    EXPECT_EQ(kv.key, row.key);
    EXPECT_EQ(kv.value, row.value);
    EXPECT_EQ(kv.ok, row.ok);
  }
}

// ---- classes ----

TEST(SplitFlowList, CutsAtEveryComma) {
  struct Row {
    const char* name;
    std::string_view in;
    Names want;
  };
  const Row rows[] = {
      {"empty_brackets", "[]", {}},
      {"blank_inside", "[ ]", {}},
      {"lone_comma", "[,]", {}},
      {"empty_quotes_dropped", "[ \"\" ]", {}},
      {"two", "[a, b]", {"a", "b"}},
      {"quoted", "[a, 'b', \"c\"]", {"a", "b", "c"}},
      {"empty_pieces_dropped", "[a, , b,]", {"a", "b"}},
      {"quotes_do_not_protect_comma", "['a, b']", {"'a", "b'"}},
      {"one_bracket_each_end", "[[a, b]]", {"[a", "b]"}},
      {"extra_closing_bracket", "[a]]", {"a]"}},
      {"not_trimmed_after_unquote", "[' a ', b]", {" a ", "b"}},
      {"unclosed", "  [a, b", {"a", "b"}},
      {"no_brackets", "a,b", {"a", "b"}},
      {"duplicates_kept", "[a, a]", {"a", "a"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Texts decoded;
    const auto items = splitFlowList(row.in, decoded);
    ASSERT_TRUE(items.has_value()) << items.error().message;
    EXPECT_EQ(texts(*items), row.want);
  }
}

struct SectionRow {
  const char* name;
  Lines lines;  // the key's line is lines[0]
  std::string_view inlineValue;
  Names classes;
  std::size_t last;
};

void expectClasses(const SectionRow& row) {
  SCOPED_TRACE(row.name);
  Texts decoded;
  const auto section = parseClasses(row.lines, 0, row.inlineValue, decoded);
  ASSERT_TRUE(section.has_value()) << section.error().message;
  EXPECT_EQ(texts(section->content), row.classes);
  EXPECT_EQ(section->last, row.last);
}

TEST(ParseClasses, ReadsInlineValuesWithoutConsumingLines) {
  const SectionRow rows[] = {
      {"empty_mapping", {"classes: {}", "  - a"}, " {}", {}, 0},
      {"empty_list", {"classes: []"}, " []", {}, 0},
      {"blank_list", {"classes: [ ]"}, " [ ]", {}, 0},
      {"list_of_empty_quotes", {"classes: [ \"\" ]"}, " [ \"\" ]", {}, 0},
      {"trimmed_with_cr", {"classes:  [a, b] \r"}, "  [a, b] \r", {"a", "b"}, 0},
      {"following_items_left", {"classes: [a]", "- b"}, " [a]", {"a"}, 0},
  };
  for (const auto& row : rows) expectClasses(row);
}

// The key at index 1, so the returned index is checked against a real offset.
TEST(ParseClasses, ReadsMixedBlock) {
  const Lines lines = {
      "environment: e",         // 0
      "classes:",               // 1
      "  - web",                // 2: baseline 2
      "    - nested",           // 3: deeper, skipped
      "",                       // 4
      "  -",                    // 5: empty name
      "  ntp:",                 // 6
      "      servers: [a, b]",  // 7: deeper, skipped
      " \"db\": x",             // 8: shallower, still an entry
      "- tail",                 // 9: flush but a list item
      "environment: prod",      // 10: ends the block
  };
  Texts decoded;
  const auto section = parseClasses(lines, 1, "", decoded);
  ASSERT_TRUE(section.has_value()) << section.error().message;
  EXPECT_EQ(texts(section->content), (Names{"web", "", "ntp", "db", "tail"}));
  EXPECT_EQ(section->last, 9u);
}

TEST(ParseClasses, ReadsBlockEdges) {
  const SectionRow rows[] = {
      {"key_on_last_line", {"classes:"}, "", {}, 0},
      {"only_blank_lines_follow", {"classes:", "", "  ", "\r"}, "", {}, 3},
      {"ended_at_once", {"classes:", "environment: e"}, "", {}, 0},
      {"blank_lines_before_end_consumed", {"classes:", "- a", "", "environment: e"}, "", {"a"}, 2},
      {"deeper_lines_before_end_consumed", {"classes:", "  a:", "    b: c", "x: y"}, "", {"a"}, 2},
      {"flush_baseline_skips_indented", {"classes:", "- a", "  - b", "- c"}, "", {"a", "c"}, 3},
      {"tab_counts_one", {"classes:", "  - a", "\t- b", "\t\t\t- c"}, "", {"a", "b"}, 3},
      {"item_keeps_colon_and_value", {"classes:", "- role: web"}, "", {"role: web"}, 1},
      {"nested_item", {"classes:", "- - a"}, "", {"- a"}, 1},
      {"quoted_item", {"classes:", "- ' a b '", "- 'it''s'"}, "", {" a b ", "it's"}, 2},
      {"quoted_key", {"classes:", "  'ntp': {}"}, "", {"ntp"}, 1},
      {"empty_quoted_item", {"classes:", "- \"\""}, "", {""}, 1},
      {"crlf", {"classes:", "  - a\r", "\r", "  b:\r", "  -\r"}, "", {"a", "b", ""}, 4},
      {"duplicates_kept", {"classes:", "- a", "- a"}, "", {"a", "a"}, 2},
      {"comment_with_colon", {"classes:", "  # note: x"}, "", {"# note"}, 1},
      {"hyphen_joined_with_colon", {"classes:", "  -a: b"}, "", {"-a"}, 1},
      {"item_name_not_split", {"classes:", "- a, b"}, "", {"a, b"}, 1},
  };
  for (const auto& row : rows) expectClasses(row);
}

struct SectionErrorRow {
  const char* name;
  Lines lines;  // the key's line is lines[0]
  std::string_view inlineValue;
  std::string message;
};

TEST(ParseClasses, FailsWithExactMessage) {
  const SectionErrorRow rows[] = {
      {"braces_with_blank", {"classes: { }"}, " { }", R"(unsupported inline classes value: "{ }")"},
      {"tilde", {"classes: ~"}, " ~", R"(unsupported inline classes value: "~")"},
      {"null", {"classes: null"}, " null", R"(unsupported inline classes value: "null")"},
      {"word_trimmed", {"classes:  web\r"}, "  web\r", R"(unsupported inline classes value: "web")"},
      {"unclosed_list", {"classes: [a"}, " [a", R"(unsupported inline classes value: "[a")"},
      {"bare_name", {"classes:", "  - a", "  web"}, "", R"(unexpected classes entry: "  web")"},
      {"hyphen_joined", {"classes:", "  -web"}, "", R"(unexpected classes entry: "  -web")"},
      {"tab_after_hyphen", {"classes:", "  -\tweb"}, "", R"(unexpected classes entry: "  -\tweb")"},
      {"comment", {"classes:", "  # web"}, "", R"(unexpected classes entry: "  # web")"},
      {"flush_document_start", {"classes:", "---"}, "", R"(unexpected classes entry: "---")"},
      {"cr_kept_in_message", {"classes:", "\tweb\r"}, "", R"(unexpected classes entry: "\tweb\r")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Texts decoded;
    const auto section = parseClasses(row.lines, 0, row.inlineValue, decoded);
    ASSERT_FALSE(section.has_value());
    EXPECT_EQ(section.error().message, row.message);
  }
}

// ---- parameters ----

struct ParamsRow {
  const char* name;
  Lines lines;  // the key's line is lines[0]
  std::string_view inlineValue;
  Params parameters;
  std::size_t last;
};

TEST(ParseParameters, ReadsSection) {
  const ParamsRow rows[] = {
      {"inline_empty_mapping", {"parameters: {}", "  a: b"}, " {}", {}, 0},
      {"inline_empty_mapping_padded", {"parameters:  {} \r"}, "  {} \r", {}, 0},
      {"key_on_last_line", {"parameters:"}, "", {}, 0},
      {"only_blank_lines_follow", {"parameters:", "", " \t", "\r"}, "", {}, 3},
      {"ended_at_once", {"parameters:", "classes: []", "  a: b"}, "", {}, 0},
      {"ends_at_first_flush_line", {"parameters:", "  a: 1", "", "environment: e", "  b: 2"}, "", {{"a", "1"}}, 2},
      {"tabs_and_changing_depth", {"parameters:", "\ta: 1", "    b: 2", " c: 3"}, "",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}}, 3},
      {"empty_value", {"parameters:", "  a:"}, "", {{"a", ""}}, 1},
      {"bare_colon_before_cr", {"parameters:", "  a:\r"}, "", {{"a", ""}}, 1},
      {"value_keeps_colons", {"parameters:", "  url: http://x:80/ a: b "}, "", {{"url", "http://x:80/ a: b"}}, 1},
      {"quotes_removed", {"parameters:", "  'a b': \" c \""}, "", {{"a b", " c "}}, 1},
      {"quotes_decoded", {"parameters:", R"(  a: 'it''s')", R"(  b: "x\n")"}, "", {{"a", "it's"}, {"b", "x\n"}}, 2},
      {"odd_quotes_kept", {"parameters:", "  a: '", "  b: \"x'"}, "", {{"a", "'"}, {"b", "\"x'"}}, 2},
      {"empty_name", {"parameters:", "  '': x"}, "", {{"", "x"}}, 1},
      {"quoted_name_keeps_its_colon", {"parameters:", "  'a: b': c"}, "", {{"a: b", "c"}}, 1},
      {"list_item_with_colon", {"parameters:", "  - a: b"}, "", {{"- a", "b"}}, 1},
      {"comment_with_colon", {"parameters:", "  # a: b"}, "", {{"# a", "b"}}, 1},
      {"values_not_typed", {"parameters:", "  n: 08", "  b: true", "  m: {}", "  l: [a, b]"}, "",
       {{"n", "08"}, {"b", "true"}, {"m", "{}"}, {"l", "[a, b]"}}, 4},
      {"nested_read_flat", {"parameters:", "  ntp:", "    server: a"}, "", {{"ntp", ""}, {"server", "a"}}, 2},
      {"last_entry_wins", {"parameters:", "  a: 1", "  a: 2"}, "", {{"a", "2"}}, 2},
      {"last_entry_wins_among_others", {"parameters:", "  b: 1", "  a: 1", "  b: 2", "  c: 1", "  a: 2", "  b: 3"},
       "", {{"a", "2"}, {"b", "3"}, {"c", "1"}}, 6},
      {"top_level_names_are_entries", {"parameters:", "  classes: x", "  environment: y"}, "",
       {{"classes", "x"}, {"environment", "y"}}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Texts decoded;
    const auto section = parseParameters(row.lines, 0, row.inlineValue, decoded);
    ASSERT_TRUE(section.has_value()) << section.error().message;
    EXPECT_EQ(asMap(section->content), row.parameters);
    EXPECT_EQ(section->last, row.last);
  }
}

TEST(ParseParameters, FailsWithExactMessage) {
  const SectionErrorRow rows[] = {
      {"braces_with_blank", {"parameters: { }"}, " { }", R"(unsupported inline parameters value: "{ }")"},
      {"empty_list", {"parameters: []"}, " []", R"(unsupported inline parameters value: "[]")"},
      {"tilde", {"parameters: ~"}, " ~", R"(unsupported inline parameters value: "~")"},
      {"null_trimmed", {"parameters: null\r"}, " null\r", R"(unsupported inline parameters value: "null")"},
      {"inline_entry", {"parameters: a: b"}, " a: b", R"(unsupported inline parameters value: "a: b")"},
      {"list_item", {"parameters:", "  a: b", "  - a"}, "", R"(unexpected parameters entry: "  - a")"},
      {"comment", {"parameters:", "  # note"}, "", R"(unexpected parameters entry: "  # note")"},
      {"no_blank_after_colon", {"parameters:", "  a:b"}, "", R"(unexpected parameters entry: "  a:b")"},
      {"cr_kept_in_message", {"parameters:", "\ta\r"}, "", R"(unexpected parameters entry: "\ta\r")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Texts decoded;
    const auto section = parseParameters(row.lines, 0, row.inlineValue, decoded);
    ASSERT_FALSE(section.has_value());
    EXPECT_EQ(section.error().message, row.message);
  }
}

}  // namespace
