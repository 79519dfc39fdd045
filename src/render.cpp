// The ENC layout: which sections appear, in which order, and how a
// parameter's text or list is written. How each text is written is
// scalar()'s business.
#include "render.h"

#include <string_view>
#include <vector>

#include "scalar.h"

namespace {

constexpr std::string_view kEncEnv = "enc_env";
constexpr std::string_view kEncRole = "enc_role";

// One entry of the merged parameter map: a text, or the class list.
struct Entry {
  std::string_view key;
  std::string_view text;
  const std::vector<std::string_view>* list = nullptr;
};

// YAML takes a key of the usual "key: value" form only within 1024
// characters; Puppet would reject the whole document for a longer key. Such
// a key is written as an explicit "? key" entry instead. Bytes overcount
// characters, so the bound is safe for any text.
constexpr std::size_t kLongestImplicitKey = 1000;

void writeParam(std::string& out, const Entry& entry) {
  if (entry.list != nullptr) {
    out += "  ";
    appendScalar(out, entry.key);
    if (entry.list->empty()) {
      out += ": []\n";
      return;
    }
    out += ":\n";
    for (const auto& item : *entry.list) {
      out += "  - ";
      appendScalar(out, item);
      out += '\n';
    }
    return;
  }
  const std::string key = scalar(entry.key);
  out += key.size() > kLongestImplicitKey ? "  ? " : "  ";
  out += key;
  out += key.size() > kLongestImplicitKey ? "\n  : " : ": ";
  appendScalar(out, entry.text);
  out += '\n';
}

}  // namespace

std::string renderENC(const cobblerNode& node) {
  // Room for the document at once, unless quoting makes it longer: growing
  // by doubling would copy it and touch twice its memory.
  std::size_t room = 64 + 2 * node.environment.size();
  for (const auto& c : node.classes) room += 2 * c.size() + 8;
  for (const Parameter& p : node.parameters) room += p.name.size() + p.value.size() + 8;
  std::string out;
  out.reserve(room + room / 8);
  if (node.classes.empty()) {
    out += "classes: []\n";
  } else {
    out += "classes:\n";
    for (const auto& c : node.classes) {
      out += "- ";
      appendScalar(out, c);
      out += '\n';
    }
  }
  if (node.hasEnvironment && node.environment != "testing") {
    out += "environment: ";
    appendScalar(out, node.environment);
    out += '\n';
  }

  // The reader delivers the names unique and sorted; enc_env and enc_role
  // take their places among them (enc_env sorts first), replacing the
  // server's entries of those names: enc_role always, enc_env when the node
  // names an environment.
  out += "parameters:\n";
  const Entry env{kEncEnv, node.environment};
  const Entry role{kEncRole, {}, &node.classes};
  bool envDue = node.hasEnvironment;
  bool roleDue = true;
  for (const Parameter& p : node.parameters) {
    // string_view compares bytes as unsigned char.
    if (envDue && kEncEnv <= p.name) {
      writeParam(out, env);
      envDue = false;
    }
    if (roleDue && kEncRole <= p.name) {
      writeParam(out, role);
      roleDue = false;
    }
    if (p.name == kEncRole || (node.hasEnvironment && p.name == kEncEnv)) continue;
    writeParam(out, {p.name, p.value});
  }
  if (envDue) writeParam(out, env);
  if (roleDue) writeParam(out, role);
  return out;
}
