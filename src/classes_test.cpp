// Tests of the classes section reader on line lists, messages byte for byte.
#include "classes.h"

#include <gtest/gtest.h>

#include "reader_test.h"

using namespace reader;  // NOLINT(google-build-using-namespace): the room under test

namespace {

// ---- classes ----

TEST(SplitFlowList, CutsAtEveryComma) {
  // One case of splitFlowList and the names it must return, in order. No row expects a failure,
  // and none passes a SectionBound, so these rows test the cutting and unquoting without any count
  // towards the document's limit.
  struct Row {
    const char* name;
    std::string_view in;
    Names want;
  };
  // Cutting comes before unquoting, and commas inside quotes are not spared: "['a, b']" loses its
  // brackets, is cut into "'a" and "b'", and both keep their unmatched quote. Only one bracket
  // goes from each end, so "[[a, b]]" gives "[a" and "b]". A piece that is empty, even one written
  // as two quotes, is dropped here, while the block item '- ""' in ReadsBlockEdges keeps its empty
  // name. A pair such as "b: c'" passes here; parseClasses is what refuses pairs in an inline
  // list.
  const Row rows[] = {
      {"empty_brackets", "[]", {}},
      {"blank_inside", "[ ]", {}},
      {"lone_comma", "[,]", {}},
      {"empty_quotes_dropped", "[ \"\" ]", {}},
      {"two", "[a, b]", {"a", "b"}},
      {"quoted", "[a, 'b', \"c\"]", {"a", "b", "c"}},
      {"empty_pieces_dropped", "[a, , b,]", {"a", "b"}},
      {"quotes_do_not_protect_comma", "['a, b']", {"'a", "b'"}},
      {"cut_quote_with_colon_blank", "['a, b: c']", {"'a", "b: c'"}},
      {"colon_without_blank", "[a:b, http://x]", {"a:b", "http://x"}},
      {"one_bracket_each_end", "[[a, b]]", {"[a", "b]"}},
      {"extra_closing_bracket", "[a]]", {"a]"}},
      {"not_trimmed_after_unquote", "[' a ', b]", {" a ", "b"}},
      {"unclosed", "  [a, b", {"a", "b"}},
      {"no_brackets", "a,b", {"a", "b"}},
      {"duplicates_kept", "[a, a]", {"a", "a"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The items are views, and a text that reading had to change lives in `decoded`, so it has to
    // outlast the comparison below.
    Texts decoded;
    // The row's text stands in for its line as well, which matters only for the message about an
    // anchor, alias or tag.
    const auto items = splitFlowList(row.in, row.in, decoded);
    // Dereferencing a Result that holds an error is undefined, so this has to stop before the
    // comparison. It stands in the test's own body, so the first row that fails here also ends the
    // rows after it.
    ASSERT_TRUE(items.has_value()) << items.error().message;
    EXPECT_EQ(texts(*items), row.want);
  }
}

// One section that must parse. The offset passed on is 0, so a case with other lines before the
// key cannot be written as a row.
struct SectionRow {
  const char* name;
  Lines lines;  // the key's line is lines[0]
  Names classes;
  // Index of the last line the section takes, counted from 0 at the key's line; 0 means the key's
  // line alone. For "classes:", "- a", "", "environment: e" it is 2: the blank line is taken and
  // the line that ends the block is not.
  std::size_t last;
};

// Parses the row from its first line and checks both the names and where reading stopped. A failed
// ASSERT returns from this helper only, so the caller's loop goes on with its other rows.
void expectClasses(const SectionRow& row) {
  SCOPED_TRACE(row.name);
  // Named rather than passed as a temporary, because the section's names may be views into its
  // text and are read further down.
  const Body body(row.lines);
  Texts decoded;
  const auto section = parseClasses(body.text, 0, decoded);
  ASSERT_TRUE(section.has_value()) << section.error().message;
  EXPECT_EQ(texts(section->content), row.classes);
  // `next` is a byte offset into the body, which lastLine turns into a line index that can be
  // compared with the row.
  EXPECT_EQ(body.lastLine(section->next), row.last);
}

TEST(ParseClasses, ReadsInlineValuesWithoutConsumingLines) {
  // The last column is 0 throughout: an inline value ends the section on the key's line, even with
  // list items right below it. A '#' opens a comment after a blank or right after the closing
  // bracket, but not inside a quoted item. In "[it's#x, b]" the quote stands within a plain text
  // and closes nothing, so "it's#x" stays whole.
  const SectionRow rows[] = {
      {"empty_mapping", {"classes: {}", "  - a"}, {}, 0},
      {"empty_list", {"classes: []"}, {}, 0},
      {"blank_list", {"classes: [ ]"}, {}, 0},
      {"list_of_empty_quotes", {"classes: [ \"\" ]"}, {}, 0},
      {"trimmed_with_cr", {"classes:  [a, b] \r"}, {"a", "b"}, 0},
      {"following_items_left", {"classes: [a]", "- b"}, {"a"}, 0},
      {"hash_in_a_quoted_item_no_comment", {"classes: [a, \"b #c\", 'd] #e'] # f"}, {"a", "b #c", "d] #e"}, 0},
      {"comment_right_after_the_bracket", {"classes: [a]# b"}, {"a"}, 0},
      {"hash_after_the_quote_of_a_plain_item_no_comment", {"classes: [it's#x, b]"}, {"it's#x", "b"}, 0},
  };
  for (const auto& row : rows) expectClasses(row);
}

// The key at index 1, so the returned index is checked against a real offset.
TEST(ParseClasses, ReadsMixedBlock) {
  // The first entry sets the depth at 2. Lines deeper than that belong to the entry above them,
  // while shallower ones still count as entries, so "db" at 1 and "tail" at 0 are both names. A
  // flush line that is no list item ends the section.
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
  const Body body(lines);
  Texts decoded;
  // The key's line begins after the 14 characters of "environment: e" and its line feed, at offset
  // 15.
  const auto section = parseClasses(body.text, lines[0].size() + 1, decoded);
  ASSERT_TRUE(section.has_value()) << section.error().message;
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(texts(section->content), (Names{"web", "", "ntp", "db", "tail"}));
  EXPECT_EQ(body.lastLine(section->next), 9u);
}

TEST(ParseClasses, ReadsBlockEdges) {
  // A flow or quoted value left open on its line is followed to its close whatever the depth of
  // the lines between: "  iburst: true}" stands at the class names' depth, yet belongs to ntp.
  // Brackets inside quotes or comments do not close it. When no close is found, or text follows
  // it, the lines are read one by one and "  db: [x" still names db. Repeats differ by form: the
  // list "- a", "- a" gives two names, while a mapping with base, web, 'base' and base gives base
  // and web, compared after unquoting.
  const SectionRow rows[] = {
      {"key_on_last_line", {"classes:"}, {}, 0},
      {"only_blank_lines_follow", {"classes:", "", "  ", "\r"}, {}, 3},
      {"ended_at_once", {"classes:", "environment: e"}, {}, 0},
      {"blank_lines_before_end_consumed", {"classes:", "- a", "", "environment: e"}, {"a"}, 2},
      {"deeper_lines_before_end_consumed", {"classes:", "  a:", "    b: c", "x: y"}, {"a"}, 2},
      {"flush_baseline_skips_indented", {"classes:", "- a", "  - b", "- c"}, {"a", "c"}, 3},
      {"tab_counts_one", {"classes:", "  - a", "\t- b", "\t\t\t- c"}, {"a", "b"}, 3},
      {"quoted_item", {"classes:", "- ' a b '", "- 'it''s'"}, {" a b ", "it's"}, 2},
      {"quoted_key", {"classes:", "  'ntp': {}"}, {"ntp"}, 1},
      {"empty_quoted_item", {"classes:", "- \"\""}, {""}, 1},
      {"crlf", {"classes:", "  - a\r", "\r", "  -\r", "  b:\r"}, {"a", "", "b"}, 4},
      {"duplicates_kept", {"classes:", "- a", "- a"}, {"a", "a"}, 2},
      {"flow_parameters_over_lines_at_any_depth",
       {"classes:", "  ntp: {servers: [a, b],", "  iburst: true}", "  web: [x,", "      '],' # y", "  ] # z",
        "  db: {a: \"}\"}", "  mail: {", "    # }", "  }"},
       {"ntp", "web", "db", "mail"}, 9},
      {"quoted_value_over_lines_at_any_depth", {"classes:", "  ntp: 'a", "  web: b'", "  db: \"x", "  mail: y"},
       {"ntp", "db", "mail"}, 4},
      {"flow_or_quoted_value_below_its_class_at_any_depth",
       {"classes:", "  a:", "    {x: 1,", "  b: 2}", "  c:", "", "    # note", "    'x", "  d: y'", "  e:"},
       {"a", "c", "e"}, 9},
      {"flow_in_a_nested_parameter_over_shallower_lines",
       {"classes:", "   g:", "    s: {2,", " '': }", "   o:", "    t:", "    - [a,", "  b]", "   p:"},
       {"g", "o", "p"},
       8},
      {"list_at_the_class_names_depth_is_their_value",
       {"classes:", "  ntp:", "  - a", "  - b: c", "  - 'x", "  db: y'", "  web: # c", "  - {x: 1,", "  mail: 2}"},
       {"ntp", "web"}, 8},
      {"flow_in_a_pair_of_the_list_over_lines",
       {"classes:", "  users:", "  - x: {servers: [a, b],", "  iburst: true}", "  - y: 'a", "  db: b'", "  web:"},
       {"users", "web"}, 6},
      // As YAML reads them: a flow that opens after a quoted key or in a
      // list's pair, and a '#' right after a comma or a bracket beginning a
      // comment, whose brackets close nothing.
      {"flow_after_a_quoted_key_over_lines", {"classes:", "  web:", "    'x': {a : \"b\", # c", "  a b: c}", "  ntp: {}"},
       {"web", "ntp"}, 4},
      {"comment_right_after_a_comma_or_bracket_in_a_flow",
       {"classes:", "  web:", "    x: {a: b,#}", "  a b: c}", "    y: [#]", "  c, d]", "  ntp:"}, {"web", "ntp"}, 6},
      // ...and right after a closing bracket or a closing quote, but not
      // after the quote of a plain text.
      {"comment_right_after_a_closing_bracket_or_quote_in_a_flow",
       {"classes:", "  web: {a: [b]#}", "  , x: c}", "  db: {a: 'b'#}", "  , y: c}", "  it: {a: it's#}", "  ntp: {}"},
       {"web", "db", "it", "ntp"}, 6},
      {"flow_in_a_pair_of_a_nested_list_over_lines", {"classes:", "  web:", "    - - k: {a: 1,", "  b: 2}", "  ntp:"},
       {"web", "ntp"}, 4},
      {"unclosed_flow_read_line_by_line", {"classes:", "  ntp: {a: 1", "  web:", "  db: [x"}, {"ntp", "web", "db"}, 3},
      {"no_flow_looked_for_after_an_unclosed_one", {"classes:", "  a: {x", "  b: [1,", "  c: 2]"}, {"a", "b", "c"}, 3},
      {"text_after_closing_bracket_read_line_by_line", {"classes:", "  ntp: {a: 1,", "  web: x} y", "  db: [x,", "  z: ]"},
       {"ntp", "web", "db", "z"}, 4},
      {"mapping_names_a_class_once", {"classes:", "  base:", "  web:", "  'base':", "  base:"}, {"base", "web"}, 4},
      {"comment_lines_skipped", {"classes:", "  # web", "- a", "# flush: x", "  # ntp: disabled for now", "- b"},
       {"a", "b"}, 5},
      {"block_item_lines_consumed", {"classes:", "- |-", "  - x", "  y: z", "- b", "  - c"}, {"- x\ny: z", "b"}, 5},
      {"hyphen_joined_with_colon", {"classes:", "  -a: b"}, {"-a"}, 1},
      {"flush_key_beginning_with_a_hyphen_ends_the_block", {"classes:", "- a", "---parameters:"}, {"a"}, 1},
      {"item_of_only_a_comment_is_empty", {"classes:", "  -   #: odd"}, {""}, 1},
      {"item_name_not_split", {"classes:", "- a, b"}, {"a, b"}, 1},
      {"unicode_blank_inside_a_fold_kept", {"classes:", "  - \xC2\xA0" "a\xC2\xA0", "     b \xC2\xA0"},
       {"a\xC2\xA0 b"}, 2},
  };
  for (const auto& row : rows) expectClasses(row);
}


// A flow that never closes is an answer YAML refuses: from there on, in
// this section or a later one, no flow is looked for, so that an answer of
// many such sections is not scanned to its end for each.
TEST(ParseClasses, LooksForNoFlowInALaterSectionOnceOneNeverClosed) {
  // Counted from the first brace, the body opens two flows and closes one, so the flow under a
  // stays open even if followed to the last line.
  const Body body({"classes:", "  a: {x", "classes:", "  b: {y,", "  c: z}"});
  Texts decoded;
  // Shared by the next two calls; this is how the second section learns what the first one met.
  ClassesReading reading;
  const auto first = parseClasses(body.text, 0, decoded, reading);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(texts(first->content), (Names{"a"}));
  EXPECT_FALSE(reading.flowsClosed);
  // `next` of one section serves as the key offset of the following one. With flowsClosed already
  // false, "{y," is not followed, so "  c: z}" is read as an entry named c.
  const auto second = parseClasses(body.text, first->next, decoded, reading);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(texts(second->content), (Names{"b", "c"}));
  // Read alone, the second section passes its flow over.
  const auto alone = parseClasses(body.text, first->next, decoded);
  ASSERT_TRUE(alone.has_value()) << alone.error().message;
  // The call without a reading starts from a fresh one, whose flowsClosed is true, so the flow
  // runs from "{y," to "z}" and the line of c counts as b's value.
  EXPECT_EQ(texts(alone->content), (Names{"b"}));
}

TEST(ParseClasses, FailsWithExactMessage) {
  // Inline values are quoted trimmed and without their comment: "[a,#]" is reported as "[a,".
  // Block entries are quoted as the whole line, indentation and carriage return included. The raw
  // strings hold the escapes as the message prints them, so a tab in the input is a backslash and
  // a t in the expected text.
  const SectionErrorRow rows[] = {
      {"braces_with_blank", {"classes: { }"}, R"(unsupported inline classes value: "{ }")"},
      {"tilde", {"classes: ~"}, R"(unsupported inline classes value: "~")"},
      {"null", {"classes: null"}, R"(unsupported inline classes value: "null")"},
      {"word_trimmed", {"classes:  web\r"}, R"(unsupported inline classes value: "web")"},
      {"unclosed_list", {"classes: [a"}, R"(unsupported inline classes value: "[a")"},
      {"comment_right_after_a_comma", {"classes: [a,#]"}, R"(unsupported inline classes value: "[a,")"},
      {"comment_right_after_the_bracket", {"classes: [#a]"}, R"(unsupported inline classes value: "[")"},
      {"comment_right_after_a_closing_quote", {"classes: [a, \"b\"#, c]"},
       R"(unsupported inline classes value: "[a, \"b\"")"},
      // The list goes on below, though the cut ends in a bracket.
      {"comment_right_after_an_inner_list", {"classes: [a, [b]#c]"}, R"(unsupported inline classes value: "[a, [b]")"},
      {"comment_after_an_inner_list", {"classes: [a, [b] #c]"}, R"(unsupported inline classes value: "[a, [b]")"},
      {"bare_name", {"classes:", "  - a", "  web"}, R"(unexpected classes entry: "  web")"},
      {"hyphen_joined", {"classes:", "  -web"}, R"(unexpected classes entry: "  -web")"},
      {"tab_after_hyphen", {"classes:", "  -\tweb"}, R"(unexpected classes entry: "  -\tweb")"},
      {"tab_after_hyphen_and_blank", {"classes:", "- \t# note"}, R"(unexpected classes entry: "- \t# note")"},
      {"flush_document_start", {"classes:", "---"}, R"(unexpected classes entry: "---")"},
      {"cr_kept_in_message", {"classes:", "\tweb\r"}, R"(unexpected classes entry: "\tweb\r")"},
      // What YAML reads as a mapping in the list, or refuses, is no class name.
      {"flow_item_a_pair", {"classes: [users,ntp,a: b]"}, R"(unsupported inline classes value: "[users,ntp,a: b]")"},
      {"item_a_pair", {"classes:", "- role: web"}, R"(unexpected classes entry: "- role: web")"},
      {"item_a_pair_whatever_its_quotes", {"classes:", "- it's: x"}, R"(unexpected classes entry: "- it's: x")"},
      {"item_a_pair_with_a_hash_in_its_quoted_key", {"classes:", "- 'a #b': c"},
       R"(unexpected classes entry: "- 'a #b': c")"},
      {"flow_item_a_pair_with_a_quoted_key", {"classes: [x, 'a, b': c]"},
       R"(unsupported inline classes value: "[x, 'a, b': c]")"},
      {"flow_item_an_explicit_key", {"classes: [a, ? b]"}, R"(unsupported inline classes value: "[a, ? b]")"},
      {"flow_item_a_pair_with_a_quote_inside", {"classes: [a'b: c]"},
       R"(unsupported inline classes value: "[a'b: c]")"},
      {"tab_after_a_quoted_names_colon", {"classes:", "  \": \":\tx"}, R"(unexpected classes entry: "  \": \":\tx")"},
      {"explicit_key_holding_a_pair", {"classes:", "  ? x: y"}, R"(unexpected classes entry: "  ? x: y")"},
      {"named_by_a_flow_collection", {"classes:", "  [a, b]: x"}, R"(unexpected classes entry: "  [a, b]: x")"},
      {"item_an_explicit_key", {"classes:", "- ? x"}, R"(unexpected classes entry: "- ? x")"},
      {"item_a_nested_list", {"classes:", "- - a"}, R"(unexpected classes entry: "- - a")"},
      {"item_a_flow_list", {"classes:", "  - [a, b]"}, R"(unexpected classes entry: "  - [a, b]")"},
      {"item_ends_in_colon", {"classes:", "- ---parameters:", "      ? x"},
       R"(unexpected classes entry: "- ---parameters:")"},
      {"deeper_line_after_quoted_item", {"classes:", "- 'a'", "   more"}, R"(unexpected classes entry: "   more")"},
      {"deeper_line_after_commented_item", {"classes:", "  - a #: odd", "   more"},
       R"(unexpected classes entry: "   more")"},
      {"text_after_a_quoted_names_closing_quote", {"classes:", "  'a' b: c"},
       R"(unexpected classes entry: "  'a' b: c")"},
      {"tab_after_entry_colon", {"classes:", "    motd:\t# ntp: off"},
       R"(unexpected classes entry: "    motd:\t# ntp: off")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Texts decoded;
    // The temporary Body is gone once this statement ends, so names viewing its text must not be
    // read afterwards; the error owns its message.
    const auto section = parseClasses(Body(row.lines).text, 0, decoded);
    // Calling error() on a Result that holds a value is undefined, hence ASSERT before the message
    // is compared.
    ASSERT_FALSE(section.has_value());
    EXPECT_EQ(section.error().message, row.message);
  }
}

}  // namespace
