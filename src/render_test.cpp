// Tests of the ENC layout: sections, order, merged parameters and key forms.
#include "render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// A node's texts, with the parameters in byte order as the reader delivers
// them.
struct NodeText {
  // Written in the order given, repeats included; nothing sorts them or drops duplicates.
  std::vector<std::string> classes;
  std::string environment;
  // Tells an empty environment from none: with true and an empty text the document gets enc_env:
  // '', while with false the server's own enc_env entry stays.
  bool hasEnvironment = false;
  // The map gives what renderENC's single merging pass relies on: unique names, compared as
  // unsigned bytes, so a name starting with \xC3 comes after the ASCII ones and "a" before "a\0".
  std::map<std::string, std::string> parameters;

  // The node's classes are string_views into this object's strings, so the NodeText must outlive
  // the node made from it.
  cobblerNode node() const {
    cobblerNode n;
    n.classes.assign(classes.begin(), classes.end());
    n.environment = environment;
    n.hasEnvironment = hasEnvironment;
    // The data pointer is left out, so writeParam takes these as texts, not as values of the yaml
    // reading.
    for (const auto& [name, value] : parameters) n.parameters.push_back({name, value});
    return n;
  }
};

// One case: `name` labels a failure, and `want` is the complete document, compared byte for byte.
struct NodeRow {
  const char* name;
  NodeText node;
  std::string want;
};

// The length that decides on a "? key" entry is that of the key as written, not of the name. 999
// single quotes double to 1998 and gain two around them, 2000 in all, over the bound of 1000, so
// that key is explicit; 1000 plain letters still fit and 1001 do not.
TEST(RenderENC, LaysOutTheWholeDocument) {
  // The rows need care with C++ literals: a name holding a NUL is built with its length, or it
  // would end at the NUL, and "\xA8" stands apart from "b", which would otherwise be read as a
  // further hex digit.
  const NodeRow rows[] = {
      {"nothing", {}, "classes: []\nparameters:\n  enc_role: []\n"},
      {"testing_environment_only_in_parameters",
       {{}, "testing", true, {{"ntp_server", "pool"}}},
       "classes: []\nparameters:\n  enc_env: testing\n  enc_role: []\n  ntp_server: pool\n"},
      {"classes_environment_and_replaced_enc_role",
       {{"base", "role::web"}, "production", true, {{"port", "8080"}, {"datacenter", "fra1"}, {"enc_role", "legacy"}}},
       "classes:\n- base\n- role::web\nenvironment: production\nparameters:\n  datacenter: fra1\n"
       "  enc_env: production\n  enc_role:\n  - base\n  - role::web\n  port: '8080'\n"},
      {"typical_run",
       {{"base", "ntp"}, "production", true, {{"site", "ams1"}, {"role", "web"}}},
       "classes:\n- base\n- ntp\nenvironment: production\nparameters:\n  enc_env: production\n"
       "  enc_role:\n  - base\n  - ntp\n  role: web\n  site: ams1\n"},
      {"empty_environment_names_none",
       {{}, "", true, {}},
       "classes: []\nparameters:\n  enc_env: ''\n  enc_role: []\n"},
      {"enc_env_from_server_kept_without_environment",
       {{}, "", false, {{"enc_env", "old"}}},
       "classes: []\nparameters:\n  enc_env: old\n  enc_role: []\n"},
      {"enc_env_from_server_replaced",
       {{}, "prod", true, {{"enc_env", "old"}}},
       "classes: []\nenvironment: prod\nparameters:\n  enc_env: prod\n  enc_role: []\n"},
      {"testing_compared_exactly",
       {{}, "Testing", true, {}},
       "classes: []\nenvironment: Testing\nparameters:\n  enc_env: Testing\n  enc_role: []\n"},
      {"testing_with_trailing_blank",
       {{}, "testing ", true, {}},
       "classes: []\nenvironment: 'testing '\nparameters:\n  enc_env: 'testing '\n  enc_role: []\n"},
      {"classes_in_list_order_with_repeats",
       {{"zeta", "alpha", "zeta"}, "", false, {}},
       "classes:\n- zeta\n- alpha\n- zeta\nparameters:\n  enc_role:\n  - zeta\n  - alpha\n  - zeta\n"},
      {"keys_sorted_by_unsigned_bytes_as_stored",
       {{}, "", false, {{"alpha", "1"}, {"Zone", "z"}, {"-x", "y"}, {"\xC3\xA9t\xC3\xA9", "e"}, {"alph", "p"}}},
       "classes: []\nparameters:\n  '-x': y\n  Zone: z\n  alph: p\n  alpha: '1'\n  enc_role: []\n"
       "  \xC3\xA9t\xC3\xA9: e\n"},
      {"keys_past_sixteen_bytes_and_with_nul",
       {{},
        "",
        false,
        {{"abcdefghijklmnopq3", "c"}, {"abcdefghijklmnopq1", "a"}, {"abcdefghijklmnopq4", "d"},
         {"abcdefghijklmnopq2", "b"}, {std::string("a\0", 2), "n"}, {"a", "p"}}},
       "classes: []\nparameters:\n  a: p\n  \"a\\x00\": n\n  abcdefghijklmnopq1: a\n  abcdefghijklmnopq2: b\n"
       "  abcdefghijklmnopq3: c\n  abcdefghijklmnopq4: d\n  enc_role: []\n"},
      {"every_text_goes_through_scalar",
       {{"yes", "a: b"}, "on", true, {{"", "#x"}, {"k", "it's"}}},
       "classes:\n- 'yes'\n- 'a: b'\nenvironment: 'on'\nparameters:\n  '': '#x'\n  enc_env: 'on'\n"
       "  enc_role:\n  - 'yes'\n  - 'a: b'\n  k: it's\n"},
      {"key_too_long_for_one_line_written_explicitly",
       {{}, "", false, {{std::string(1001, 'k'), "v"}, {std::string(1000, 'j'), "w"}, {std::string(999, '\'') , "q"}}},
       "classes: []\nparameters:\n  ? '" + std::string(1998, '\'') + "'\n  : q\n  enc_role: []\n  " +
           std::string(1000, 'j') + ": w\n  ? " + std::string(1001, 'k') + "\n  : v\n"},
      {"key_with_line_break_double_quoted_on_one_line",
       {{}, "", false, {{"a\xE2\x80\xA8" "b\n", "v"}}},
       "classes: []\nparameters:\n  \"a\\u2028b\\n\": v\n  enc_role: []\n"},
      {"single_quotes_doubled_inside_quotes",
       {{"'a"}, "it's: x", true, {{"'k'", "a'b: c"}}},
       "classes:\n- '''a'\nenvironment: 'it''s: x'\nparameters:\n  '''k''': 'a''b: c'\n  enc_env: 'it''s: x'\n"
       "  enc_role:\n  - '''a'\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Called without a rule, so Server applies: an environment line appears unless the name is
    // empty or exactly "testing".
    EXPECT_EQ(renderENC(row.node.node()), row.want);
  }
}

// Only the production row depends on the rule; the other three would give the same documents under
// Server.
TEST(RenderENC, LeavesTheEnvironmentToTheAgent) {
  // No environment line whatever the answer names; enc_env as ever.
  const NodeRow rows[] = {
      {"production", {{"base"}, "production", true, {}},
       "classes:\n- base\nparameters:\n  enc_env: production\n  enc_role:\n  - base\n"},
      {"testing", {{}, "testing", true, {}}, "classes: []\nparameters:\n  enc_env: testing\n  enc_role: []\n"},
      {"empty", {{}, "", true, {}}, "classes: []\nparameters:\n  enc_env: ''\n  enc_role: []\n"},
      {"none_keeps_the_servers_enc_env", {{}, "", false, {{"enc_env", "old"}}},
       "classes: []\nparameters:\n  enc_env: old\n  enc_role: []\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(renderENC(row.node.node(), EnvironmentRule::Agent), row.want);
  }
}


// Values of the yaml reading, built by hand.
Value atom(Value::Kind kind, std::string text = {}) {
  Value v;
  v.kind = kind;
  v.text = std::move(text);
  return v;
}
// The text stays empty, as appendAtom prints an Int from `integer` alone.
Value integer(std::int64_t i) {
  Value v = atom(Value::Kind::Int);
  v.integer = i;
  return v;
}
// Printed through formatFloat, which adds ".0" to a mantissa without a dot: 1e20 becomes "1e+20",
// then "1.0e+20".
Value real(double d) {
  Value v = atom(Value::Kind::Float);
  v.real = d;
  return v;
}
Value text(std::string t) { return atom(Value::Kind::Text, std::move(t)); }
Value list(std::vector<Value> items) {
  Value v = atom(Value::Kind::List);
  v.items = std::move(items);
  return v;
}
// Keys and values alternate in one flat vector, so the count must be even: appendEntries steps by
// two and would leave out a last key without a value. Entries are written in the order given.
Value map(std::vector<Value> keysAndValues) {
  Value v = atom(Value::Kind::Map);
  v.items = std::move(keysAndValues);
  return v;
}

// Nesting starts at column 2, that of "p". A list keeps its key's column, while a mapping, or a
// collection inside a list, moves two further: in "- - 1" the inner list's next dash stands in
// column 4. The lowest 64-bit integer is written as a subtraction because its digits without the
// sign exceed the signed range.
TEST(RenderENC, WritesTypedAndNestedValues) {
  Value yes = atom(Value::Kind::Bool);
  yes.boolean = true;
  // One byte over the longest key that keeps the usual form.
  const std::string longKey(1001, 'k');
  const struct {
    const char* name;
    Value value;
    std::string want;  // the lines of parameter "p"
  } rows[] = {
      {"scalars_of_each_type", list({atom(Value::Kind::Null), yes, integer(-9223372036854775807 - 1), real(1e20),
                                     real(-0.0), text("8080"), text("a: b")}),
       "  p:\n  - null\n  - true\n  - -9223372036854775808\n  - 1.0e+20\n  - -0.0\n  - '8080'\n  - 'a: b'\n"},
      {"empty_collections", map({text("l"), list({}), text("m"), map({})}), "  p:\n    l: []\n    m: {}\n"},
      {"typed_keys", map({integer(1), text("a"), atom(Value::Kind::Null), text("b"), yes, text("c"), text("yes"), text("d")}),
       "  p:\n    1: a\n    null: b\n    true: c\n    'yes': d\n"},
      {"list_under_key_in_its_column", map({text("servers"), list({text("a"), text("b")})}),
       "  p:\n    servers:\n    - a\n    - b\n"},
      {"collections_in_lists_start_on_the_dash",
       list({list({integer(1), list({integer(2)})}), map({text("a"), integer(1), text("b"), list({text("x")})})}),
       "  p:\n  - - 1\n    - - 2\n  - a: 1\n    b:\n    - x\n"},
      {"merge_key_text_tagged", map({text("<<"), map({text("a"), integer(1)}), text("<"), list({})}),
       "  p:\n    !!str <<:\n      a: 1\n    <: []\n"},
      {"long_key_explicit_with_collection", map({text(longKey), list({text("a")})}),
       "  p:\n    ? " + longKey + "\n    :\n    - a\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    cobblerNode node;
    // The node only points at the row's value, which must live until renderENC returns. The empty
    // text is ignored, since writeParam looks at the data first.
    node.parameters.push_back({"p", {}, &row.value});
    // enc_role comes before "p" in byte order, so each row's lines close the document.
    EXPECT_EQ(renderENC(node), "classes: []\nparameters:\n  enc_role: []\n" + row.want);
  }
}

TEST(RenderENC, WritesAClassMappingWithEachClassParameters) {
  const Value none = atom(Value::Kind::Null);
  const Value ntp = map({text("servers"), list({text("a")}), text("port"), integer(123)});
  const Value empty = map({});
  cobblerNode node;
  // This flag, not the presence of parameters, selects the mapping form; without classes it gives
  // {} where a list gives [].
  node.classMapping = true;
  node.classes = {"base", "ntp", "yes"};
  // Matched to `classes` by index and dereferenced without a check, so there must be one pointer
  // for each class; a class without parameters points at a Null value.
  node.classParameters = {&none, &ntp, &empty};
  // enc_role stays a plain list of the names even when the classes are a mapping.
  EXPECT_EQ(renderENC(node),
            "classes:\n  base: null\n  ntp:\n    servers:\n    - a\n    port: 123\n  'yes': {}\nparameters:\n"
            "  enc_role:\n  - base\n  - ntp\n  - 'yes'\n");
  cobblerNode noClasses;
  noClasses.classMapping = true;
  EXPECT_EQ(renderENC(noClasses), "classes: {}\nparameters:\n  enc_role: []\n");
}

TEST(CheckDocumentSize, AllowsExactlyPuppetServersLimitInCharacters) {
  EXPECT_TRUE(checkDocumentSize(std::string(kMaxDocumentCharacters, 'a'), "").has_value());
  // Characters, not bytes: two-byte characters up to the limit pass.
  std::string wide;
  // Twice as many bytes as characters, so a limit counted in bytes would refuse this text.
  for (std::size_t i = 0; i < kMaxDocumentCharacters; ++i) wide += "\xC3\xA9";
  EXPECT_TRUE(checkDocumentSize(wide, "").has_value());
  // The answer's last line is where the whole of it had been read.
  for (const auto& [body, line] : {std::pair{"a: b\nc: d\n", "2"}, std::pair{"a: b\nc: d", "2"}, std::pair{"", "1"}}) {
    // A final line feed starts no further line, so both two-line bodies report 2, and an empty
    // body reports 1.
    const auto over = checkDocumentSize(std::string(kMaxDocumentCharacters + 1, 'a'), body);
    // ASSERT, not EXPECT: error() below may only be read when there is no value.
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message,
              std::string("the document would be longer than the 3145728 characters that Puppet Server reads (line ") +
                  line + ")");
  }
}

}  // namespace

