// Tests of the ENC layout: sections, order, merged parameters and key forms.
#include "render.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A node's texts, with the parameters in byte order as the reader delivers
// them.
struct NodeText {
  std::vector<std::string> classes;
  std::string environment;
  bool hasEnvironment = false;
  std::map<std::string, std::string> parameters;

  cobblerNode node() const {
    cobblerNode n;
    n.classes.assign(classes.begin(), classes.end());
    n.environment = environment;
    n.hasEnvironment = hasEnvironment;
    for (const auto& [name, value] : parameters) n.parameters.push_back({name, value});
    return n;
  }
};

struct NodeRow {
  const char* name;
  NodeText node;
  std::string want;
};

TEST(RenderENC, LaysOutTheWholeDocument) {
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
      {"empty_environment",
       {{}, "", true, {}},
       "classes: []\nenvironment: ''\nparameters:\n  enc_env: ''\n  enc_role: []\n"},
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
       "classes: []\nparameters:\n  \"a\\Lb\\n\": v\n  enc_role: []\n"},
      {"single_quotes_doubled_inside_quotes",
       {{"'a"}, "it's: x", true, {{"'k'", "a'b: c"}}},
       "classes:\n- '''a'\nenvironment: 'it''s: x'\nparameters:\n  '''k''': 'a''b: c'\n  enc_env: 'it''s: x'\n"
       "  enc_role:\n  - '''a'\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(renderENC(row.node.node()), row.want);
  }
}

}  // namespace

