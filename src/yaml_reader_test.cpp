// Tests of the yaml reading: the answer read as YAML 1.1, shown as the
// document the writer makes of it, and every refusal's exact message.
#include "yaml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "document_size_test.h"
#include "render.h"
#include "text.h"

namespace {

// The document for `answer`, or the reader's error message.
std::string read(const std::string& answer) {
  // Returns the rendered document on success and the error text on failure, both as plain strings,
  // so one row type and one comparison serve accepted and refused answers alike. A row that ends
  // up on the wrong side fails with the unexpected document or message in the output.
  auto node = parseYAML(answer);
  if (!node) return node.error().message;
  return renderENC(*node);
}

// The three bytes of U+FEFF in UTF-8. They need a constant of their own because a hex escape takes
// in every hex digit after it: written in one literal with "classes" or "environment", the last
// escape would swallow the 'c' or 'e'.
const std::string kBom = "\xEF\xBB\xBF";

// `ascii` in UTF-16LE after its byte-order mark.
std::string utf16le(std::string_view ascii) {
  // 0xFF before 0xFE marks little-endian order, so each unit below must put its low byte first.
  std::string out = "\xFF\xFE";
  // The braces append exactly two chars, the zero included, where appending a C string would stop
  // at the zero. 'c' becomes 63 00. This holds for ASCII only, since each byte of a longer UTF-8
  // sequence would become a unit of its own.
  for (const char c : ascii) out += {c, '\0'};
  return out;
}

// One table case. `want` is the whole string that `read` must return, be it a document or a
// message.
struct Row {
  const char* name;
  // A std::string rather than a char pointer, because the UTF-16 answer contains zero bytes and
  // other answers are joined at run time.
  std::string answer;
  std::string want;
};

TEST(ParseYAML, CarriesStructureAndTypes) {
  const Row rows[] = {
      {"empty_answer", "", "classes: []\nparameters:\n  enc_role: []\n"},
      {"only_a_comment", "# nothing\n", "classes: []\nparameters:\n  enc_role: []\n"},
      {"null_document", "---\n...\n", "classes: []\nparameters:\n  enc_role: []\n"},
      {"class_list_block_and_typed_values",
       "classes:\n- base\n- ntp\nparameters:\n  port: 8080\n  debug: yes\n  ratio: 1.5\n  none: ~\n"
       "  site: 'ams1'\nenvironment: production\n",
       "classes:\n- base\n- ntp\nenvironment: production\nparameters:\n  debug: true\n  enc_env: production\n"
       "  enc_role:\n  - base\n  - ntp\n  none: null\n  port: 8080\n  ratio: 1.5\n  site: ams1\n"},
      {"class_mapping_with_parameters",
       "classes:\n  ntp:\n    servers:\n    - 0.pool.ntp.org\n    - 1.pool.ntp.org\n  base:\n  apache: {}\n",
       "classes:\n  ntp:\n    servers:\n    - 0.pool.ntp.org\n    - 1.pool.ntp.org\n  base: null\n  apache: {}\n"
       "parameters:\n  enc_role:\n  - ntp\n  - base\n  - apache\n"},
      {"empty_class_mapping", "classes: {}\n", "classes: {}\nparameters:\n  enc_role: []\n"},
      {"old_flow_style",
       "classes: [base]\nenvironment: production\nparameters: {site: ams1, ntp_servers: [a, b], port: 80}\n",
       "classes:\n- base\nenvironment: production\nparameters:\n  enc_env: production\n  enc_role:\n  - base\n"
       "  ntp_servers:\n  - a\n  - b\n  port: 80\n  site: ams1\n"},
      {"nested_keys_keep_types_and_order",
       "parameters:\n  m: {z: 1, 2: two, true: t, ~: n, 1.5: f, a: {}}\n",
       "classes: []\nparameters:\n  enc_role: []\n  m:\n    z: 1\n    2: two\n    true: t\n    null: n\n    1.5: f\n"
       "    a: {}\n"},
      {"lists_of_lists_and_mappings",
       "parameters:\n  l: [[1, [2]], {a: 1, b: [x]}, [], {}]\n",
       "classes: []\nparameters:\n  enc_role: []\n  l:\n  - - 1\n    - - 2\n  - a: 1\n    b:\n    - x\n  - []\n  - {}\n"},
      {"aliases_copied",
       "parameters:\n  a: &s {site: ams1}\n  b: *s\n",
       "classes: []\nparameters:\n  a:\n    site: ams1\n  b:\n    site: ams1\n  enc_role: []\n"},
      {"block_scalars", "parameters:\n  motd: |\n    Welcome\n    Contact: ops\n  f: >-\n    a\n    b\n",
       "classes: []\nparameters:\n  enc_role: []\n  f: a b\n  motd: \"Welcome\\nContact: ops\\n\"\n"},
      {"quoted_and_tagged_stay_texts", "parameters:\n  a: '8080'\n  b: !!str yes\n  c: \"~\"\n",
       "classes: []\nparameters:\n  a: '8080'\n  b: 'yes'\n  c: '~'\n  enc_role: []\n"},
      {"non_specific_tag_types_any_style_as_plain",
       "parameters:\n  a: ! 8080\n  b: ! \"yes\"\n  c: ! ''\n  d: ! |\n    0x1F\n  ! 1: [! x]\n",
       "classes: []\nparameters:\n  '1':\n  - x\n  a: 8080\n  b: true\n  c: null\n  d: 31\n  enc_role: []\n"},
      {"non_specific_tag_on_an_empty_node_is_the_empty_text", "parameters:\n  a: !\n  b: {c: ! , ! : d}\n",
       "classes: []\nparameters:\n  a: ''\n  b:\n    c: ''\n    '': d\n  enc_role: []\n"},
      // A number read past a block text's line break, yet as a name the text written.
      {"int_tag_past_a_block_texts_line_break",
       "environment: !!int |\n 0xF\nclasses:\n- !!int |\n  0xF\n- ! |\n  0x1F\nparameters:\n  a: !!int |\n    0xF\n",
       "classes:\n- \"0xF\\n\"\n- \"0x1F\\n\"\nenvironment: \"0xF\\n\"\nparameters:\n  a: 15\n  enc_env: \"0xF\\n\"\n"
       "  enc_role:\n  - \"0xF\\n\"\n  - \"0x1F\\n\"\n"},
      // CSafeLoader reads a date there, before the block's line feed, and
      // names the environment by the date's text.
      {"non_specific_tag_on_a_folded_date", "environment: ! >\n 2024-01-02\n",
       "classes: []\nenvironment: '2024-01-02'\nparameters:\n  enc_env: '2024-01-02'\n  enc_role: []\n"},
      {"core_tags", "parameters:\n  a: !!int '12'\n  b: !!float 1\n  c: !!bool 'on'\n  d: !!null x\n",
       "classes: []\nparameters:\n  a: 12\n  b: 1.0\n  c: true\n  d: null\n  enc_role: []\n"},
      {"timestamps_as_texts", "parameters:\n  t: 2024-01-02\n",
       "classes: []\nparameters:\n  enc_role: []\n  t: '2024-01-02'\n"},
      {"duplicate_names_last_wins_sorted",
       "parameters:\n  b: 1\n  a: 2\n  b: 3\n  1: int\n  '1': text\n",
       "classes: []\nparameters:\n  '1': text\n  a: 2\n  b: 3\n  enc_role: []\n"},
      // Keys YAML's mapping holds as one (Python's True == 1) are one name, as first written.
      {"keys_of_one_value_one_name_as_first_written",
       "classes:\n  true: {a: 1}\n  TRUE:\nparameters:\n  true: a\n  TRUE: b\n  +1: c\n  '1': d\n",
       "classes:\n  'true': null\nparameters:\n  '1': d\n  enc_role:\n  - 'true'\n  'true': c\n"},
      {"nested_duplicates_first_place_last_value", "parameters:\n  m: {a: 1, b: 2, a: 3, 1: x, true: y}\n",
       "classes: []\nparameters:\n  enc_role: []\n  m:\n    a: 3\n    b: 2\n    1: y\n"},
      {"server_enc_role_and_enc_env_replaced",
       "classes: [a]\nenvironment: testing\nparameters: {enc_role: [x], enc_env: {y: 1}}\n",
       "classes:\n- a\nparameters:\n  enc_env: testing\n  enc_role:\n  - a\n"},
      {"class_names_of_one_text_merged", "classes:\n  1: {a: 1}\n  b:\n  '1': {c: 2}\n",
       "classes:\n  '1':\n    c: 2\n  b: null\nparameters:\n  enc_role:\n  - '1'\n  - b\n"},
      {"texts_that_would_read_typed_are_quoted",
       "classes: ['1._']\nparameters:\n  a: ['<<', '=', '1._', '0b_', '2024-01-02', 'yes', '-.5']\n  '=': x\n",
       "classes:\n- '1._'\nparameters:\n  '=': x\n  a:\n  - '<<'\n  - '='\n  - '1._'\n  - '0b_'\n"
       "  - '2024-01-02'\n  - 'yes'\n  - '-.5'\n  enc_role:\n  - '1._'\n"},
      {"environment_as_written", "environment: 0x10\n",
       "classes: []\nenvironment: '0x10'\nparameters:\n  enc_env: '0x10'\n  enc_role: []\n"},
      {"null_environment_names_none", "environment:\nparameters: {enc_env: old}\n",
       "classes: []\nparameters:\n  enc_env: old\n  enc_role: []\n"},
      {"null_sections", "classes:\nparameters: ~\n", "classes: []\nparameters:\n  enc_role: []\n"},
      {"document_markers_and_comments", "%YAML 1.1\n---\nclasses: [a] # c\n...\n",
       "classes:\n- a\nparameters:\n  enc_role:\n  - a\n"},
      // Where pure PyYAML fails on a tab, libyaml reads it, and so does CSafeLoader.
      {"tab_before_a_comment", "environment: x\t# c\n",
       "classes: []\nenvironment: x\nparameters:\n  enc_env: x\n  enc_role: []\n"},
      {"tab_inside_a_name", "parameters:\n  a\tb: x\n", "classes: []\nparameters:\n  'a\tb': x\n  enc_role: []\n"},
      // PyYAML fails on a date that does not exist; Puppet gets the text.
      {"impossible_date_as_text", "environment: 2024-13-45\n",
       "classes: []\nenvironment: '2024-13-45'\nparameters:\n  enc_env: '2024-13-45'\n  enc_role: []\n"},
      // A leading byte-order mark is no column: the top level stays at the
      // first, and what follows reads as without it.
      {"bom_before_a_block_mapping", kBom + "classes:\n- base\nenvironment: production\n",
       "classes:\n- base\nenvironment: production\nparameters:\n  enc_env: production\n  enc_role:\n  - base\n"},
      {"bom_keeps_the_indented_key_inside", kBom + "parameters:\n classes: [base]\n",
       "classes: []\nparameters:\n  classes:\n  - base\n  enc_role: []\n"},
      {"bom_before_an_empty_document", kBom + "---", "classes: []\nparameters:\n  enc_role: []\n"},
      {"utf16_found_by_its_bom", utf16le("classes: [a]\n"),
       "classes:\n- a\nparameters:\n  enc_role:\n  - a\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read(row.answer), row.want);
  }
}

// Matches messages to the letter, positions included. Lines and columns count from 1, but byte
// offsets count from 0: in `invalid_utf8` the first line takes 12 bytes and "  x: caf" another 8,
// which puts the bad byte at 20.
TEST(ParseYAML, RefusesWhatPuppetCannotTake) {
  // The column in `too_deep` follows from the limit. The top level is depth 1 and the parameters
  // mapping depth 2, so 62 brackets reach depth 64 and the 63rd is refused. The first bracket
  // stands at column 17, hence 17 + 62 = 79.
  const Row rows[] = {
      {"syntax", "classes: [a\n",
       "while parsing a flow sequence at line 1, column 10: did not find expected ',' or ']' at line 2, column 1"},
      {"tab_indentation", "parameters:\n\ta: 1\n",
       "while scanning for the next token at line 2, column 1: found character that cannot start any token at line "
       "2, column 1"},
      {"invalid_utf8", "parameters:\n  x: caf\xE9\n", "incomplete UTF-8 octet sequence at byte 20: \"  x: caf\\xe9\""},
      {"control_character", "a: \x01\n", "control characters are not allowed at byte 3: \"a: \\x01\""},
      // Pure PyYAML reads these; libyaml, and so CSafeLoader, refuses them.
      {"flow_key_then_colon_without_blank", "classes: {t:{}}\n",
       "while scanning a plain scalar at line 1, column 11: found unexpected ':' at line 1, column 12"},
      {"unknown_directive", "%FOO 1\n---\nenvironment: x\n",
       "while scanning a directive at line 1, column 1: found unknown directive name at line 1, column 5"},
      {"tab_after_a_block_texts_indentation", "environment: >\n \t",
       "while scanning a block scalar at line 1, column 14: found a tab character where an indentation space is "
       "expected at line 2, column 2"},
      {"bom_not_counted_in_columns", kBom + "a: b: c\n",
       "mapping values are not allowed in this context at line 1, column 5"},
      // Past the start, libyaml skips a mark at a line's start but counts it
      // as a column, as under PyYAML.
      {"bom_inside_shifts_its_line", "classes: [a]\n" + kBom + "environment: x\n",
       "while parsing a block mapping at line 1, column 1: did not find expected key at line 2, column 2"},
      {"two_documents", "classes: []\n---\nclasses: []\n", "answer holds more than one YAML document at line 2, column 1"},
      {"top_level_list", "- a\n", "top level is not a mapping"},
      {"top_level_text", "hello\n", "top level is not a mapping"},
      {"unknown_key", "Classes: []\n", "unexpected top-level key \"Classes\""},
      {"classes_text", "classes: base\n", "classes must be a list or a mapping"},
      {"class_item_list", "classes: [[a]]\n", "a class list item is empty or a collection"},
      {"class_item_null", "classes: [~]\n", "a class list item is empty or a collection"},
      {"class_parameters_list", "classes: {ntp: [a]}\n", "parameters of class \"ntp\" must be a mapping"},
      {"parameters_list", "parameters: [a]\n", "parameters must be a mapping"},
      {"environment_list", "environment: [a]\n", "environment is not a scalar"},
      {"key_not_scalar", "parameters: {[a]: 1}\n", "mapping key is not a scalar at line 1, column 14"},
      {"merge_key", "parameters: {a: &b {x: 1}, c: {<<: *b}}\n",
       "unsupported merge key or value indicator: \"<<\" at line 1, column 32"},
      {"binary_tag", "parameters: {a: !!binary aGk=}\n", "unsupported tag \"!!binary\" at line 1, column 17"},
      {"set_tag", "parameters: {a: !!set {x: ~}}\n", "unsupported tag \"!!set\" at line 1, column 17"},
      {"python_tag", "parameters: {a: !!python/object:os.system x}\n",
       "unsupported tag \"!!python/object:os.system\" at line 1, column 17"},
      {"local_tag_on_list", "parameters: {a: !mine [x]}\n", "unsupported tag \"!mine\" at line 1, column 17"},
      {"seq_tag_on_mapping", "parameters: {a: !!seq {x: 1}}\n", "!!seq on a mapping at line 1, column 17"},
      {"integer_out_of_range", "parameters: {a: 18446744073709551616}\n",
       "integer out of range: \"18446744073709551616\" at line 1, column 17"},
      {"infinity", "parameters: {a: .inf}\n", "infinite or NaN number: \".inf\" at line 1, column 17"},
      {"undefined_alias", "parameters: {a: *nope}\n", "undefined alias \"nope\" at line 1, column 17"},
      {"recursive_alias", "parameters: &p {a: *p}\n", "recursive alias \"p\" at line 1, column 20"},
      {"duplicate_anchor", "parameters: {a: &x 1, b: &x 2}\n", "duplicate anchor \"x\" at line 1, column 26"},
      {"too_deep", "parameters: {a: " + std::string(70, '[') + std::string(70, ']') + "}\n",
       "collections nested deeper than 64 levels at line 1, column 79"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // If an answer is accepted by mistake, `read` returns its document, which then shows up in the
    // failure.
    EXPECT_EQ(read(row.answer), row.want);
  }
}

TEST(ParseYAML, RefusesAliasesThatExpandPastWhatPuppetServerReads) {
  // Ten levels of ten aliases each: 10^10 items from a few hundred bytes.
  std::string answer = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 10; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    // Appended piece by piece: GCC 12 at -O3 takes "a" + std::to_string(i)
    // for an overlapping copy (-Wrestrict).
    answer.append("a").append(std::to_string(i)).append(": &a").append(std::to_string(i)).append(" [");
    for (int j = 0; j < 10; ++j) answer += (j == 0 ? "" : ", ") + prev;
    answer += "]\n";
  }
  const auto aliases = [](std::string_view alias, int count) {
    std::string list = "[";
    for (int j = 0; j < count; ++j) list.append(j == 0 ? "" : ", ").append(alias);
    return list + "]";
  };
  // 900000 aliases of an empty text, which the writer writes as '': were
  // it counted as no character, they would pass the bound.
  const std::string empties = "e: &e ''\nl1: &l1 " + aliases("*e", 100) + "\nl2: &l2 " + aliases("*l1", 100) +
                              "\nl3: " + aliases("*l2", 90) + "\n";
  for (const auto& [name, lines] : {std::pair{"ten_levels_of_ten", answer}, std::pair{"empty_texts", empties}}) {
    SCOPED_TRACE(name);
    const auto node = parseYAML("parameters:\n" + [&] {
      std::string indented;
      for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = lines.find('\n', start);
        indented += "  " + lines.substr(start, end - start + 1);
        start = end + 1;
      }
      return indented;
    }());
    ASSERT_FALSE(node.has_value()) << "read, " << renderENC(*node).size() << " bytes as a document";
    const std::string& got = node.error().message;
    EXPECT_EQ(got.substr(0, got.find(" at line")),
              "aliases expand the node past 3145728 characters, more than Puppet Server reads");
  }
}

// Past a document of kMaxDocumentCharacters, the reading stops where the node
// cannot fit any more. Nothing that fits is refused: a later key replaces a
// value counted, the server's enc_role is not written, a null environment
// writes nothing.
TEST(ParseYAML, RefusesTheNodeOnceItsDocumentCannotFit) {
  const std::size_t limit = kMaxDocumentCharacters;
  // "classes:", "- X", "parameters:", "  enc_role:", "  - X", "  p: x": 48 and X twice.
  const std::string atLimit((limit - 48) / 2, 'c');
  const std::string classOver((limit - 40) / 2, 'c');  // 41 and X twice, alone
  std::string names = "parameters:\n";
  for (std::size_t i = 0; i < 300000; ++i) names += "  a" + std::to_string(1000000 + i) + ": x\n";
  // Each entry counts 14: two columns, "a1000000:", " x" and a line feed;
  // the first, at the mapping's start, 12. The document 33 besides.
  const std::size_t passing = (limit - 31) / 14 + 1;
  std::string nested = "parameters:\n  top:\n";
  for (std::size_t i = 0; i < 300000; ++i) nested += "    a" + std::to_string(1000000 + i) + ": x\n";
  std::string items = "parameters:\n  a:\n";
  for (std::size_t i = 0; i < 800000; ++i) items += "  - a\n";
  const std::string big(limit, 'v');
  // Entries that the bound counts nearly whole: "  aNNNNNNN: x" and a line
  // feed, 14 each, where "classes: []", "parameters:" and "  enc_role: []"
  // take 39. `longer` of their values are "xy".
  const auto full = [](std::size_t longer) {
    std::string answer = "parameters:\n";
    for (std::size_t i = 0; i < (kMaxDocumentCharacters - 39) / 14; ++i) {
      answer += "  a" + std::to_string(1000000 + i) + (i < longer ? ": xy\n" : ": x\n");
    }
    return answer;
  };
  // Classes, each "  cNNNNNN: {}" and "  - cNNNNNN" with their line feeds,
  // 26, where the document's other lines take 33; the first class's
  // parameters make up the 7 missing.
  std::string classes = "classes:\n";
  for (std::size_t i = 0; i < (limit - 33) / 26; ++i) {
    classes += "  c" + std::to_string(100000 + i) + (i == 0 ? ": {a: bc}\n" : ": {}\n");
  }
  const struct {
    const char* name;
    std::string answer;
    std::string want;
  } rows[] = {
      {"at the limit", "classes:\n- " + atLimit + "\nparameters:\n  p: x\n", "printed 3145728"},
      {"one character more, seen at the end",
       "classes:\n- " + atLimit + "\nparameters:\n  p: xy\n", tooLong(4)},
      {"at the limit, a null environment besides",
       "classes:\n- " + atLimit + "\nparameters:\n  p: x\nenvironment:\n", "printed 3145728"},
      {"many entries at the limit", full(1), "printed 3145728"},
      {"many entries, one character more", full(2), tooLong(224693)},
      {"many classes at the limit", classes, "printed 3145728"},
      {"one class past it", "classes:\n- " + classOver + "\n- b\n", tooLong(2)},
      {"one class past it inline", "classes: [" + classOver + ", b]\nenvironment: e\n", tooLong(1)},
      {"entries past it", names, tooLong(passing + 1)},
      {"nested entries past it", nested, tooLong((limit - 35) / 14 + 3)},  // "top:" counts 4
      // "a" on every line, never as a key: 4 for each item, 2 for "a:".
      {"items that repeat their key's text", items, tooLong((limit - 35) / 4 + 3)},
      {"replaced by a later key", "classes:\n- " + classOver + "\n- b\nclasses: [a]\n", "printed 43"},
      // An explicit key may stand lines below its `?`.
      {"replaced by a later explicit key", "classes:\n- " + classOver + "\n- b\n?\n  classes\n: [a]\n", "printed 43"},
      {"replaced by a later key written as an alias",
       "parameters:\n  p: &k classes\nclasses:\n- " + classOver + "\n- b\n*k : [a]\n", "printed 56"},
      {"replaced by a later key written with an escape",
       "classes:\n- " + classOver + "\n- b\n\"cl\\x61sses\": [a]\n", "printed 43"},
      {"replaced by a later explicit key before a NEL",
       "classes:\n- " + classOver + "\n- b\n? classes\xC2\x85: [a]\n", "printed 43"},
      {"replaced by a later block text key", "classes:\n- " + classOver + "\n- b\n? |-\n  classes\n: [a]\n",
       "printed 43"},
      {"a value replaced by a later entry", "parameters:\n  a: [" + big + "]\n  a: x\n", "printed 46"},
      {"a nested value replaced by a later entry", "parameters:\n  a: {b: [[" + big + "]]}\n  a: x\n", "printed 46"},
      // Its lines indented in the answer, not in the key.
      {"a value replaced by a later entry of a key over two lines",
       "parameters:\n  ? |-\n    a\n    b\n  : [" + big + "]\n  ? |-\n    a\n    b\n  : x\n", "printed 51"},
      {"one text past it", "parameters:\n  a: " + big + "\n  b: x\n", tooLong(2)},
      {"the server's enc_role", "parameters:\n  enc_role: " + big + "\n", "printed 39"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome(parseYAML, row.answer), row.want);
  }
}

// At the limit, a class, a class list's item or an entry counted one
// character too many refuses a node that fits.
// In these the reading counts the last value, which a later key might still
// replace, at its least: the length check at the end refuses the last few
// characters.
TEST(ParseYAML, PrintsEveryShapeUpToTheLimit) {
  expectRefusedFromTheLimitUp(parseYAML, {"many classes as a mapping", "many parameters", "one key repeated"});
}

}  // namespace
