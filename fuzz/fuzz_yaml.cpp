// The yaml reading and the writer behind it: for any body, parseYAML gives a
// node or one line of error; and the document the program writes of a node,
// read back the same way, is the same node, but for the enc_role and enc_env
// parameters that the writer puts in.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "node.h"
#include "render.h"
#include "resolve.h"
#include "scalar.h"
#include "yaml_reader.h"

namespace {

// Equal as typed values: written texts of numbers, booleans and nulls may
// differ ("0x10", "16"), their values may not; floats to the bit.
bool sameValue(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.boolean == b.boolean;
    case Value::Kind::Int: return a.integer == b.integer;
    case Value::Kind::Float: return std::bit_cast<std::uint64_t>(a.real) == std::bit_cast<std::uint64_t>(b.real);
    case Value::Kind::Text: return a.text == b.text;
    case Value::Kind::List:
    case Value::Kind::Map:
      return std::ranges::equal(a.items, b.items, sameValue);
  }
  return false;
}

Value textValue(std::string_view s) {
  Value v;
  v.kind = Value::Kind::Text;
  v.text = s;
  return v;
}

// What the re-read parameters must be: the node's own, with enc_role (and
// enc_env for a node that names an environment) as the writer puts them.
std::vector<std::pair<std::string_view, const Value*>> expectedParameters(const cobblerNode& node,
                                                                          const Value& role, const Value& env) {
  std::vector<std::pair<std::string_view, const Value*>> want;
  for (const Parameter& p : node.parameters) {
    if (p.name == "enc_role" || (node.hasEnvironment && p.name == "enc_env")) continue;
    want.emplace_back(p.name, p.data);
  }
  want.emplace_back("enc_role", &role);
  if (node.hasEnvironment) want.emplace_back("enc_env", &env);
  std::ranges::sort(want, {}, &std::pair<std::string_view, const Value*>::first);
  return want;
}

void checkShape(const cobblerNode& node) {
  check(node.hasEnvironment || node.environment.empty(), "environment is empty without hasEnvironment");
  check(node.classMapping ? node.classParameters.size() == node.classes.size() : node.classParameters.empty(),
        "each class of a mapping has its parameters");
  for (const Value* p : node.classParameters) {
    check(p != nullptr && (p->kind == Value::Kind::Null || p->kind == Value::Kind::Map),
          "a class's parameters are a null or a mapping");
  }
  for (std::size_t i = 0; i < node.parameters.size(); ++i) {
    check(node.parameters[i].data != nullptr, "every parameter holds a value");
    if (i > 0) check(node.parameters[i - 1].name < node.parameters[i].name, "parameter names unique and in byte order");
  }
}

// The documents of the input under test, shown when a property fails so
// that a finding explains itself.
std::string_view written, writtenAgain;

void show(std::string_view what, std::string_view text) {
  std::fprintf(stderr, "%.*s (%zu bytes):\n%.*s\n", static_cast<int>(what.size()), what.data(), text.size(),
               static_cast<int>(std::min<std::size_t>(text.size(), 8192)), text.data());
}

void must(bool ok, const char* property) {
  if (!ok) {
    show("written", written);
    show("written again", writtenAgain);
  }
  check(ok, property);
}

void checkSameNode(const cobblerNode& was, const cobblerNode& back) {
  must(std::ranges::equal(was.classes, back.classes), "same classes, in order");
  must(was.classMapping == back.classMapping, "classes stay a list or a mapping");
  if (was.classMapping) {
    must(std::ranges::equal(was.classParameters, back.classParameters,
                            [](const Value* a, const Value* b) { return sameValue(*a, *b); }),
         "each class keeps its parameters");
  }
  // "testing" and the empty text are left out of the environment line;
  // enc_env still holds them.
  const bool named = was.hasEnvironment && !was.environment.empty() && was.environment != "testing";
  must(back.hasEnvironment == named, "the environment is named as before");
  must(back.environment == (named ? was.environment : std::string_view()), "same environment");

  Value role;
  role.kind = Value::Kind::List;
  for (const auto& c : was.classes) role.items.push_back(textValue(c));
  const Value env = textValue(was.environment);
  const auto want = expectedParameters(was, role, env);
  must(want.size() == back.parameters.size(), "same parameter names");
  for (std::size_t i = 0; i < want.size(); ++i) {
    must(want[i].first == back.parameters[i].name, "same parameter names");
    const bool same = sameValue(*want[i].second, *back.parameters[i].data);
    if (!same) show("parameter", want[i].first);
    must(same, "each parameter keeps its typed value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto node = parseYAML(body);
  if (!node) {
    const std::string& m = node.error().message;
    check(!m.empty() && m.find_first_of("\r\n") == std::string::npos, "an error is one line");
    return 0;
  }
  checkShape(*node);
  const std::string doc = renderENC(*node);
  // The program refuses a document longer than Puppet Server reads, and
  // writes nothing.
  if (!checkDocumentSize(doc, body)) return 0;
  written = doc;
  writtenAgain = {};
  const auto back = parseYAML(doc);
  if (!back) show("error reading it back", back.error().message);
  must(back.has_value(), "the written document reads back");
  checkShape(*back);
  const std::string again = renderENC(*back);
  writtenAgain = again;
  checkSameNode(*node, *back);
  must(again == doc, "the node read back is written as before");
  return 0;
}
