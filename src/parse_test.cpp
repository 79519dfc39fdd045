// Tests of the default reading's top level on whole bodies, and every
// message byte for byte as a user meets it in the Puppet server's log.
#include "parse.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reader_test.h"
#include "document_size_test.h"
#include "render.h"
#include "text.h"

namespace {

// ---- parseCobbler ----

struct NodeRow {
  const char* name;
  // The whole answer with its own line ends, so that a row can mix CR LF, a bare line feed and a
  // last line without either.
  std::string body;
  Names classes;
  // Tells a missing key from an empty value: `environment:` gives true with an empty text, a body
  // without the key gives false with the same empty text.
  bool hasEnvironment;
  std::string environment;
  Params parameters;
};

// Reads one body and compares every part of the node with the row. The ASSERT inside leaves only
// this function, so a table that calls it in a loop still runs its remaining rows.
void expectNode(const NodeRow& row) {
  // The checks below fail at the same source lines for every row, so the row's name has to be
  // added to the report.
  SCOPED_TRACE(row.name);
  const auto node = parseCobbler(row.body);
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // result that holds a node.
  ASSERT_TRUE(node.has_value()) << node.error().message;
  EXPECT_EQ(texts(node->classes), row.classes);
  EXPECT_EQ(node->hasEnvironment, row.hasEnvironment);
  EXPECT_EQ(node->environment, row.environment);
  EXPECT_EQ(asMap(node->parameters), row.parameters);
}

TEST(ParseCobbler, ReadsTypicalAnswer) {
  // One answer with all three keys in block form, its class items flush with their key. The quotes
  // around `ams1` must be gone from the value.
  expectNode({"typical",
              "classes:\n- base\n- ntp\nparameters:\n  site: 'ams1'\n  role: web\nenvironment: production\n",
              {"base", "ntp"},
              true,
              "production",
              {{"site", "ams1"}, {"role", "web"}}});
}

TEST(ParseCobbler, ScansTopLevelKeys) {
  // The walk skips a line that begins with a blank or tab, so in "all_lines_indented" none of the
  // keys is seen and the node stays empty. The same rule drops `  - b` after `classes: [a]`, which
  // has already ended its section. A key given again replaces the earlier content as a whole:
  // after `a: 1`, `b: 2` and a second section with `c: 3`, only `c` is left. In
  // "crlf_blank_before_cr" the blank after the colon is what makes `classes: \r` a key.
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
      // A flow under a class, its line ending in a comment, takes the
      // lines below it, however shallow.
      {"flow_under_a_class_over_top_level_lines",
       "classes:\n  web: {a: 'b'#}\n, environment: x}\n  db: {a: [b]#}\n, parameters: y}\n", {"web", "db"}, false, "",
       {}},
      {"sections_followed_by_blank_lines", "classes:\n- a\n\n\nparameters:\n  k: v\n\n", {"a"}, false, "",
       {{"k", "v"}}},
  };
  for (const auto& row : rows) expectNode(row);
}

// A body that must be refused; the refusal tables below share this type.
struct ErrorRow {
  const char* name;
  std::string body;
  // The complete message, prefix and quoted text together, with control and non-ASCII characters
  // in their escaped form.
  std::string message;
};

TEST(ParseCobbler, StopsAtFirstErrorWithExactMessage) {
  // A line that cannot be split into key and value is quoted whole; one that splits but has an
  // unknown key is reported by the key alone. So `environment:prod` is an unexpected line, while
  // `environment:x: y` splits at the colon before the blank and reports the key `environment:x`.
  // Errors of the section readers pass through unchanged. In "bom_before_key" the literal is cut
  // in two because a hex escape takes every hex digit after it, and the `c` of `classes` is one.
  const ErrorRow rows[] = {
      {"crlf_bare_colon", "classes:\r\n- a\r\n", R"(unexpected line: "classes:\r")"},
      {"no_blank_after_colon", "environment:prod", R"(unexpected line: "environment:prod")"},
      {"tab_after_colon", "environment:\tprod", R"(unexpected line: "environment:\tprod")"},
      {"tab_after_colon_then_comment", "classes:\t#: odd\n", R"(unexpected line: "classes:\t#: odd")"},
      {"document_start", "---\nclasses: []\n", R"(unexpected line: "---")"},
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
      {"bom_before_key", "\xEF\xBB\xBF" "classes: []", R"(unexpected top-level key "\ufeffclasses")"},
      {"first_error_wins", "environment: e\nfoo: bar\nclasses: x\n", R"(unexpected top-level key "foo")"},
      {"after_parameters_block", "parameters:\n  a: b\nfoo:\n", R"(unexpected top-level key "foo")"},
      {"classes_error_unchanged", "classes: web", R"(unsupported inline classes value: "web")"},
      {"class_list_cut_by_a_comment_after_a_quote", "classes: [a, \"b\"#, c]\n",
       R"(unsupported inline classes value: "[a, \"b\"")"},
      {"classes_entry_error_unchanged", "classes:\n  bad\r\n", R"(unexpected classes entry: "  bad\r")"},
      {"parameters_error_unchanged", "parameters: []", R"(unsupported inline parameters value: "[]")"},
      {"parameters_entry_error_unchanged", "parameters:\n\ta\r\n", R"(unexpected parameters entry: "\ta\r")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto node = parseCobbler(row.body);
    // Must hold before error() is read, which is undefined on a result that holds a node. Its
    // failure ends the test, leaving later rows unread.
    ASSERT_FALSE(node.has_value());
    EXPECT_EQ(node.error().message, row.message);
  }
}

// YAML ends a line at each of these, inside quotes too; the reader's lines
// end at line feeds, so it refuses them rather than read another answer.
TEST(ParseCobbler, RefusesLineBreaksOtherThanLineFeeds) {
  // The search for such breaks runs over the whole body before the walk begins, so a comment line
  // is refused too and this error comes before others. In "first_of_several" the carriage return
  // is found first, at byte 19; the later scan for U+0085 finds byte 15 and lowers the result, so
  // the second line is quoted. In "cr_before_cr_lf" the first carriage return is followed by
  // another one, not by a line feed, which is enough to refuse the line.
  const ErrorRow rows[] = {
      {"lone_cr_joins_lines", "environment: production\rclasses: [base]\n",
       R"(unexpected line: "environment: production\rclasses: [base]")"},
      {"u2028_ends_a_comment", "parameters:\n  site: ams1\n# ntp: off\xE2\x80\xA8  role: web\n",
       R"(unexpected line: "# ntp: off\u2028  role: web")"},
      {"lone_cr_inside_quotes", "environment: '\r'", R"(unexpected line: "environment: '\r'")"},
      {"nel_inside_quotes", "parameters:\n  a: 'x\xC2\x85  y'\n", R"(unexpected line: "  a: 'x\u0085  y'")"},
      {"u2029_after_a_value", "classes:\n- a\xE2\x80\xA9\n", R"(unexpected line: "- a\u2029")"},
      {"cr_before_cr_lf", "environment: a\r\r\n", R"(unexpected line: "environment: a\r\r")"},
      {"first_of_several", "environment: a\n\xC2\x85\nb\rc\n", R"(unexpected line: "\u0085")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto node = parseCobbler(row.body);
    ASSERT_FALSE(node.has_value());
    EXPECT_EQ(node.error().message, row.message);
  }
  // A carriage return before a line feed, or ending the body, ends the line.
  expectNode({"cr_lf_and_final_cr", "classes: [a]\r\nenvironment: e\r", {"a"}, true, "e", {}});
}

// Answers as the server's dumper writes them: non-ASCII escaped inside
// double quotes, single quotes doubled, long texts folded at 80 columns.
TEST(ParseCobbler, ReadsTextsAsTheServerDumpsThem) {
  // A single break inside a text folds to one blank, and a break followed by empty lines gives one
  // line feed for each empty line: `'first`, an empty line and `second'` read as `first\nsecond`.
  // A backslash before the break joins without a blank, so `Z\xFC\` and `rich` make one word. A
  // line holding only U+00A0 is not empty: it folds in as text between two blanks, though the same
  // character at the very end of a plain value is trimmed.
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
      {"folded_plain_class_and_environment_but_not_class_list_items",
       "classes:\n- 0 1 2\n  3 4\n- web\n  - nested\n  - more\nenvironment: lorem ipsum\n  dolor\n  - x\n",
       {"0 1 2 3 4", "web"},
       true,
       "lorem ipsum dolor - x",
       {}},
      {"deeper_hyphen_continues_the_environment", "environment: a\n -\n", {}, true, "a -", {}},
      {"colon_in_a_continuation_comment", "parameters:\n  a: x\n    y #:\n  b: c\n    d #: e\n", {}, false, "",
       {{"a", "x y"}, {"b", "c d"}}},
      {"quoted_continued_no_deeper_than_its_key",
       "parameters:\n  motd: \"Welcome to\n  web01: authorised use only\"\n  b: 'x\n    y\n  z'\n",
       {},
       false,
       "",
       {{"motd", "Welcome to web01: authorised use only"}, {"b", "x y z"}}},
      {"quoted_continued_over_top_level_and_item_lines", "classes:\n- 'a\n- b'\nenvironment: 'e\nclasses: [c]'\n",
       {"a - b"}, true, "e classes: [c]", {}},
      {"lone_quote_on_its_own_line_kept", "parameters:\n  a: 'abc\n  b: \"x\n", {}, false, "",
       {{"a", "'abc"}, {"b", "\"x"}}},
      // An escaped blank or tab before a line break stays, and the break folds.
      {"escaped_blank_or_tab_before_a_fold",
       "parameters:\n  a: \"a\\ \n    b\"\n  t: \"a\\\t\n    b\"\nenvironment: \"e\\ \r\n  f\"\n", {}, true, "e  f",
       {{"a", "a  b"}, {"t", "a\t b"}}},
      // YAML's white space where it folds is the blank and the tab alone.
      {"unicode_blank_inside_a_fold_kept",
       "parameters:\n  a: x\xC2\xA0\n    y\n  b: x\n    \xE3\x80\x80y\n  q: 'x\xC2\xA0\n    y'\n"
       "  e: \xC2\xA0x\n    y\xC2\xA0\n"
       "environment: x\n  \xC2\xA0\n  y\xC2\xA0\n",
       {}, true, "x \xC2\xA0 y",
       {{"a", "x\xC2\xA0 y"}, {"b", "x \xE3\x80\x80y"}, {"q", "x\xC2\xA0 y"}, {"e", "x y"}}},
      // Unicode white space after a closing quote is trimmed with the quotes
      // gone, as at the ends of a plain value.
      {"unicode_blank_after_a_closing_quote",
       "classes:\n- \"a\"\xE2\x80\x83\n- 'b'\xC2\xA0\nparameters:\n  q: 'x' \xC2\xA0\n"
       "environment: \"e\"\xE3\x80\x80\n",
       {"a", "b"}, true, "e", {{"q", "x"}}},
  };
  // Each body must outlive the node read from it, since undecoded texts view it; the rows of the
  // table do.
  for (const auto& row : rows) expectNode(row);
}

TEST(ParseCobbler, RefusesBrokenQuotesBlocksAndInvalidUTF8) {
  // An unclosed quote is refused only if a deeper line follows it: `'never` above `    closed`
  // fails, while `a: 'x` directly above `---` stays text and the marker line itself is reported. A
  // block's digit counts from its entry's indentation, so `|4` under two blanks asks for six; the
  // line with four ends the block and, being deeper than the entries, is refused. UTF-8 is checked
  // once the walk has finished, so errors of form come first. The bytes ED A0 80 would encode a
  // surrogate, which UTF-8 does not allow.
  const ErrorRow rows[] = {
      {"invalid_escape_in_value", "parameters:\n  a: \"x\\qy\"\n", R"(invalid escape in quoted text: "\"x\\qy\"")"},
      {"invalid_escape_in_environment", "environment: \"\\uDC00\"", R"(invalid escape in quoted text: "\"\\uDC00\"")"},
      {"invalid_escape_in_class", "classes:\n- \"\\z\"\n", R"(invalid escape in quoted text: "\"\\z\"")"},
      {"unclosed_before_block_ends", "parameters:\n  motd: 'never\n    closed\nenvironment: e\n",
       R"(unexpected parameters entry: "  motd: 'never")"},
      {"class_never_closed", "classes:\n- 'a\n  b\n", R"(unexpected classes entry: "- 'a")"},
      {"environment_never_closed", "environment: \"a\n  b\n", R"(unexpected line: "environment: \"a")"},
      {"document_marker_before_the_closing_quote", "parameters:\n  a: 'x\n---\n'\n", R"(unexpected line: "---")"},
      {"deeper_then_document_marker", "parameters:\n  a: 'x\n    y\n...\n'\n",
       R"(unexpected parameters entry: "  a: 'x")"},
      {"text_after_closing_quote_on_later_line", "parameters:\n  motd: 'a\n    b' c\n",
       R"(unexpected parameters entry: "  motd: 'a")"},
      {"block_ended_by_a_deeper_line", "parameters:\n  motd: |\n      \n    a: b\n",
       R"(unexpected parameters entry: "    a: b")"},
      {"block_shallower_than_its_digit", "parameters:\n  motd: |4\n    a\n", R"(unexpected parameters entry: "    a")"},
      {"class_block_ended_by_a_deeper_line", "classes:\n- |\n    a\n  b\n", R"(unexpected classes entry: "  b")"},
      {"environment_block_ended_by_a_deeper_line", "environment: |\n  a\n junk\n", R"(unexpected line: " junk")"},
      {"invalid_utf8_value", "parameters:\n  a: \"\xFF\"\n", R"(text is not valid UTF-8: "\xff")"},
      {"invalid_utf8_class", "classes: [ok, \"caf\xE9\"]\n", R"(text is not valid UTF-8: "caf\xe9")"},
      {"invalid_utf8_environment", "environment: \xC3\n", R"(text is not valid UTF-8: "\xc3")"},
      {"surrogate_bytes_name", "parameters:\n  \xED\xA0\x80: x\n", R"(text is not valid UTF-8: "\xed\xa0\x80")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto node = parseCobbler(row.body);
    ASSERT_FALSE(node.has_value());
    // Compared in full, as the message shows which line is blamed: for a quote that never closes,
    // the line that opened it and not the one where reading gave up.
    EXPECT_EQ(node.error().message, row.message);
  }
}

// Block scalars as YAML 1.1 reads them; PyYAML gives the same texts.
TEST(ParseCobbler, DecodesBlockScalars) {
  // The indentation digit is added to the entry's own: `a: |2` under two blanks cuts four, so a
  // line with five keeps one and reads ` x`. `-` drops the final line feeds, and `+` keeps each of
  // them, so `x` with two empty lines below gives `x\n\n\n`. In a folded block `a` and `b` join
  // with a blank, but the breaks around the deeper ` d` stay. A line of six blanks in a block cut
  // at four is text of two blanks. After `>` or `|`, anything but an indicator or a comment makes
  // the value plain text, as in `> hello`.
  const NodeRow rows[] = {
      {"literal", "parameters:\n  motd: |\n    Welcome to web01\n    Authorised use only\n  site: ams1\n", {}, false,
       "", {{"motd", "Welcome to web01\nAuthorised use only\n"}, {"site", "ams1"}}},
      {"lines_with_colon_are_no_entries", "parameters:\n  motd: |\n    Contact: ops@example.com\n  role: web\n", {},
       false, "", {{"motd", "Contact: ops@example.com\n"}, {"role", "web"}}},
      {"strip_and_keep", "parameters:\n  a: |-\n    x\n    y\n\n  b: |+\n    x\n\n\n  c: end\n", {}, false, "",
       {{"a", "x\ny"}, {"b", "x\n\n\n"}, {"c", "end"}}},
      {"folded", "parameters:\n  f: >\n    a\n    b\n\n    c\n     d\n    e\n  g: >-\n    a\n    b\n\n", {}, false, "",
       {{"f", "a b\nc\n d\ne\n"}, {"g", "a b"}}},
      {"indentation_digit_either_side_of_chomping",
       "parameters:\n  a: |2\n     x\n    y\n  b: |-1\n     z\n  c: >1+\n     w\n\n", {}, false, "",
       {{"a", " x\ny\n"}, {"b", "  z"}, {"c", "  w\n\n"}}},
      {"comment_after_header", "parameters:\n  motd: | # note\n    a\n  x: >-\t# tab before it\n    b\n", {}, false, "",
       {{"motd", "a\n"}, {"x", "b"}}},
      {"header_alone_is_empty", "parameters:\n  motd: |\n  role: web\nenvironment: >", {}, true, "",
       {{"motd", ""}, {"role", "web"}}},
      {"empty_lines_and_deeper_blanks",
       "parameters:\n  a: |\n\n    x\n  b: |\n    x\n      \n    y\n  c: >\n    x\n\n\n    y\n", {}, false, "",
       {{"a", "\nx\n"}, {"b", "x\n  \ny\n"}, {"c", "x\n\ny\n"}}},
      {"crlf", "parameters: \r\n  a: |\r\n    x\r\n    y\r\n", {}, false, "", {{"a", "x\ny\n"}}},
      {"class_items_and_environment", "classes:\n- |-\n  web\n- >\n  db\n  x\n- ntp\nenvironment: |\n  prod\n",
       {"web", "db x\n", "ntp"}, true, "prod\n", {}},
      {"no_final_line_feed", "environment: |\n  a\n  b", {}, true, "a\nb", {}},
      {"comment_lines_inside_are_text_below_end_it",
       "parameters:\n  motd: |\n    # not a comment\n    - nor an item\n   # a comment\n  role: web\n", {}, false, "",
       {{"motd", "# not a comment\n- nor an item\n"}, {"role", "web"}}},
      {"comment_right_after_header", "parameters:\n  a: |#\n    x\n  b: >-#c\n    y\n  c: |#c\nenvironment: >#\n  z\n",
       {}, true, "z\n", {{"a", "x\n"}, {"b", "y"}, {"c", ""}}},
      {"no_header_stays_text", "parameters:\n  a: > hello\n  b: |x\n  c: '|'\n", {}, false, "",
       {{"a", "> hello"}, {"b", "|x"}, {"c", "|"}}},
  };
  for (const auto& row : rows) expectNode(row);
}

// Comment lines at any indentation, at the top level and in both blocks;
// inside a quoted or block text they are text.
TEST(ParseCobbler, SkipsCommentLines) {
  // The flush `# flush` lines stand between entries of a block and must not end it: `b` is still a
  // class and `site` still a parameter. Without that rule the indented lines after them would be
  // skipped at the top level and lost without an error.
  expectNode({"everywhere",
              "# generated\n#\nclasses:\n# flush\n- a\n  # ntp: disabled for now\n  # web\n- b\nparameters:\n"
              "  # ntp_server: 10.0.0.1\n  # note\n# flush: x\n  site: ams1\n  d: e\n  # ends the plain value\n"
              "  f: 'x\n    # y'\nenvironment: e # c\n",
              {"a", "b"},
              true,
              "e",
              {{"site", "ams1"}, {"d", "e"}, {"f", "x # y"}}});
}

TEST(ParseCobbler, AllowsBlanksAfterAFoldedClosingQuote) {
  // Covers blanks, a tab, and blanks before a comment, each after a quote that closes on a later
  // line. Other text in that place is an error, as the row
  // "text_after_closing_quote_on_later_line" shows.
  expectNode({"blanks_and_tabs",
              "parameters:\n  k: 'a\n    b'  \n  t: \"x\n    y\"\t\n  u: 'c\n    d'   # n\n",
              {},
              false,
              "",
              {{"k", "a b"}, {"t", "x y"}, {"u", "c d"}}});
}

// YAML needs no blank between a closing quote and the comment after it.
TEST(ParseCobbler, ReadsACommentRightAfterAClosingQuote) {
  // Holds for values only: after a quoted parameter name, as in `'a'#: b`, the section reader
  // refuses the line. In plain text `#` needs a blank before it to begin a comment.
  expectNode({"every_value",
              "environment: 'production'# default\nclasses:\n- \"base\"#c\nparameters:\n  a: 'x\n    y'# c\n",
              {"base"},
              true,
              "production",
              {{"a", "x y"}}});
}

TEST(ParseCobbler, RefusesAnchorsAliasesAndTags) {
  // The message quotes the whole line and not just the property, even for one item of an inline
  // list, and leaves it untrimmed: `\tk: *a \r` keeps its tab, blank and carriage return. The mark
  // is refused wherever a text may begin, so names, class items, mapping keys under `classes` and
  // the environment each have a row. A tag before quotes or an anchor before a block header is
  // refused as well, although the text after it could be read.
  const ErrorRow rows[] = {
      {"anchor_before_value", "parameters:\n  site: &s ams1\n", R"(unsupported anchor, alias or tag: "  site: &s ams1")"},
      {"alias", "parameters:\n  backup_site: *s\n", R"(unsupported anchor, alias or tag: "  backup_site: *s")"},
      {"core_tag", "parameters:\n  port: !!str 8080\n", R"(unsupported anchor, alias or tag: "  port: !!str 8080")"},
      {"anchor_alone_before_comment", "parameters:\n  a: &x # c\n", R"(unsupported anchor, alias or tag: "  a: &x # c")"},
      {"non_specific_tag", "parameters:\n  a: !\n", R"(unsupported anchor, alias or tag: "  a: !")"},
      {"local_tag", "parameters:\n  a: !secret x\n", R"(unsupported anchor, alias or tag: "  a: !secret x")"},
      {"verbatim_tag", "parameters:\n  a: !<tag:yaml.org,2002:str> 1\n",
       R"(unsupported anchor, alias or tag: "  a: !<tag:yaml.org,2002:str> 1")"},
      {"tag_before_quotes", "parameters:\n  a: !!str '8080'\n", R"(unsupported anchor, alias or tag: "  a: !!str '8080'")"},
      {"anchor_before_block", "parameters:\n  a: &m |\n    x\n", R"(unsupported anchor, alias or tag: "  a: &m |")"},
      {"anchor_on_name", "parameters:\n  &k name: v\n", R"(unsupported anchor, alias or tag: "  &k name: v")"},
      {"alias_as_name", "parameters:\n  *k : v\n", R"(unsupported anchor, alias or tag: "  *k : v")"},
      {"class_item", "classes:\n- &c web\n", R"(unsupported anchor, alias or tag: "- &c web")"},
      {"class_alias", "classes:\n- *c\n", R"(unsupported anchor, alias or tag: "- *c")"},
      {"class_mapping_key", "classes:\n  !!str ntp: {}\n", R"(unsupported anchor, alias or tag: "  !!str ntp: {}")"},
      {"inline_class_item", "classes: [web, *c]\n", R"(unsupported anchor, alias or tag: "classes: [web, *c]")"},
      {"environment", "environment: !!str prod\n", R"(unsupported anchor, alias or tag: "environment: !!str prod")"},
      {"whole_line_untrimmed", "parameters:\n\tk: *a \r\n", R"(unsupported anchor, alias or tag: "\tk: *a \r")"},
      // YAML takes the name for the property and reads on after it.
      {"anchor_before_a_colon", "environment: &a:b\n", R"(unsupported anchor, alias or tag: "environment: &a:b")"},
      {"alias_before_a_colon", "parameters:\n  k: *a:b\n", R"(unsupported anchor, alias or tag: "  k: *a:b")"},
      {"anchor_before_a_dot", "parameters:\n  k: &a.b\n", R"(unsupported anchor, alias or tag: "  k: &a.b")"},
      {"class_item_anchor_before_a_dot", "classes:\n- &a.b\n", R"(unsupported anchor, alias or tag: "- &a.b")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto node = parseCobbler(row.body);
    ASSERT_FALSE(node.has_value());
    EXPECT_EQ(node.error().message, row.message);
  }
}

// Texts that YAML cannot read at all are no properties: they stay as today.
TEST(ParseCobbler, KeepsTextsThatOnlyLookLikeProperties) {
  // The mark counts only at the start of an unquoted text, so `a&b` and `'*c'` pass. What follows
  // matters too: `&s ams1` is an anchor with its value and is refused elsewhere, but an alias can
  // have no text after it, so `*a b` is no YAML and stays as written.
  expectNode({"unreadable_or_inside",
              "classes: [a&b, '*c']\nparameters:\n  a: *** maintenance ***\n  b: *a b\n  c: &\n  d: '&a'\n"
              "  e: !!\n  f: !foo!bar x\n  g: &&a\n  h: 50%\n  i: a *b\n",
              {"a&b", "*c"},
              false,
              "",
              {{"a", "*** maintenance ***"},
               {"b", "*a b"},
               {"c", "&"},
               {"d", "&a"},
               {"e", "!!"},
               {"f", "!foo!bar x"},
               {"g", "&&a"},
               {"h", "50%"},
               {"i", "a *b"}}});
}

// A quadratic walk would not finish here in any reasonable time.
TEST(ParseCobbler, ReadsLargeSectionsInOnePass) {
  // As many as fit, each section alone, in what Puppet Server reads.
  constexpr std::size_t kEntries = 100000;
  // Both sections are long, so that each reader has to hand back where it stopped and the walk has
  // to go on from there.
  std::string body = "classes:\n";
  for (std::size_t i = 0; i < kEntries; ++i) body += "- c" + std::to_string(i) + "\n";
  body += "parameters:\n";
  for (std::size_t i = 0; i < kEntries; ++i) body += "  p" + std::to_string(i) + ": v" + std::to_string(i) + "\n";
  // Stands after both sections: its value arrives only if the walk got past all the lines above.
  body += "environment: e\n";
  const auto node = parseCobbler(body);
  ASSERT_TRUE(node.has_value()) << node.error().message;
  // Has to be an ASSERT, as back() on an empty list is undefined.
  ASSERT_EQ(node->classes.size(), kEntries);
  EXPECT_EQ(node->classes.back(), "c99999");
  ASSERT_EQ(node->parameters.size(), kEntries);
  // Parameters are kept in byte order of their names, where `p10` comes before `p2`, so entry
  // 12345 is not at index 12345 and is looked up by name.
  const Params parameters = asMap(node->parameters);
  // at() throws when the name is missing, which GoogleTest reports as a failure; operator[] would
  // add an empty entry instead.
  EXPECT_EQ(parameters.at("p12345"), "v12345");
  EXPECT_EQ(node->environment, "e");
}

// Past a million entries repeated names are dropped as reading goes; the
// last entry of each name still wins.
TEST(ParseCobbler, KeepsTheLastOfNamesGivenOverAndOver) {
  constexpr std::size_t kEntries = 1'500'000;
  // Shares no factor with the step of 3 used below, so any seven entries in a row name each of the
  // seven once, in the order n0, n3, n6, n2, n5, n1, n4.
  constexpr std::size_t kNames = 7;
  std::string body = "parameters:\n";
  for (std::size_t i = 0; i < kEntries; ++i) {
    body += "  n" + std::to_string((i * 3) % kNames) + ": v" + std::to_string(i) + "\n";
  }
  // The body is far longer than the longest document allowed, but only seven entries remain in the
  // node, so it must not be refused for its length.
  const auto node = parseCobbler(body);
  ASSERT_TRUE(node.has_value()) << node.error().message;
  Params want;
  // The last seven entries hold every name once, so they alone are the winners. The final one, i =
  // 1499999, leaves 4 when divided by 7, and 4 * 3 leaves 5: `n5` must read `v1499999`.
  for (std::size_t i = kEntries - kNames; i < kEntries; ++i) {
    want[std::string("n").append(std::to_string((i * 3) % kNames))] = std::string("v").append(std::to_string(i));
  }
  EXPECT_EQ(asMap(node->parameters), want);
}

// Past a document of kMaxDocumentCharacters, the reading stops at the line
// where the node cannot fit any more. Nothing that fits is refused: a later
// section replaces the one counted, a name given again is one entry, the
// server's enc_role is not written.
TEST(ParseCobbler, RefusesTheNodeOnceItsDocumentCannotFit) {
  // Sizes below are worked out from this constant, but the first row also states it as a number,
  // 3145728, so a changed limit makes that row fail.
  const std::size_t limit = kMaxDocumentCharacters;
  // "classes:", "- X", "parameters:", "  enc_role:", "  - X", "  p: x": 48 and X twice.
  const std::string atLimit((limit - 48) / 2, 'c');
  // A class is written twice, under `classes` and under `enc_role`, hence the division by two.
  // This one has 1572844 characters, and 41 + 2 * 1572844 is 3145729, one more than the limit.
  const std::string classOver((limit - 40) / 2, 'c');  // 41 and X twice, alone
  std::string names = "parameters:\n";
  // Starting at 1000000 keeps every name at the same width, so each entry adds the same number of
  // characters.
  for (std::size_t i = 0; i < 300000; ++i) names += "  a" + std::to_string(1000000 + i) + ": x\n";
  // Each entry counts 14 ("  a1000000: x"), the document 33 besides.
  const std::size_t passing = (limit - 33) / 14 + 1;
  // Counted one by one, these entries of seven characters would come to 4.2 million and be
  // refused. As one name they leave a single entry: 39 characters around it and 7 for `  a: x`
  // with its line feed make the expected 46.
  std::string again = "parameters:\n";
  for (std::size_t i = 0; i < 600000; ++i) again += "  a: x\n";
  // In "entries past it" 224692 entries give 3145721 characters and fit, and the next one makes
  // 3145735. That entry stands one line lower than its number because the key has the first line,
  // hence `passing + 1`. In "replaced by a later section" the oversized list is dropped for `[a]`,
  // whose document is 41 + 2 = 43 characters. With only `enc_role` given, the value is left out
  // and the 39 characters of an empty node remain.
  const struct {
    const char* name;
    std::string body;
    // Either the length of the printed document or the refusal's message, so one table covers both
    // results.
    std::string want;
  } rows[] = {
      {"at the limit", "classes:\n- " + atLimit + "\nparameters:\n  p: x\n", "printed 3145728"},
      {"one character more, seen at the end",
       "classes:\n- " + atLimit + "\nparameters:\n  p: xy\n", tooLong(4)},
      {"one class past it", "classes:\n- " + classOver + "\n- b\n", tooLong(2)},
      {"one class past it inline", "classes: [" + classOver + ", b]\nenvironment: e\n", tooLong(1)},
      {"one value past it", "parameters:\n  p: " + std::string(limit - 38, 'v') + "\n  q: x\n", tooLong(3)},
      {"entries past it", names, tooLong(passing + 1)},
      {"replaced by a later section", "classes:\n- " + classOver + "\n- b\nclasses: [a]\n", "printed 43"},
      {"a name given again", again, "printed 46"},
      {"the server's enc_role", "parameters:\n  enc_role: " + std::string(limit, 'v') + "\n", "printed 39"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An EXPECT, so every row is tried. parseCobbler has two overloads, and the type of outcome's
    // parameter decides which one is passed.
    EXPECT_EQ(outcome(parseCobbler, row.body), row.want);
  }
}

// At the limit, a class, a class list's item or an entry counted one
// character too many refuses a node that fits.
// The parameters' own count leaves out the " {}" and " []" that a node
// with no classes writes: a later classes key may yet give classes.
TEST(ParseCobbler, PrintsEveryShapeUpToTheLimit) {
  // A node without classes prints 39 characters around its entries where the reading counts 33, so
  // for such a node the count made while reading can fall up to six characters short of the
  // printed length.
  expectRefusedFromTheLimitUp(parseCobbler, {"many parameters", "one key repeated"});
}

// ---- splitKV ----

}  // namespace
