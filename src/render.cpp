// The ENC layout: which sections appear, in which order, and how a
// parameter's text or list is written. How each text is written is
// scalar()'s business.
#include "render.h"

#include <algorithm>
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
  const std::vector<std::string>* list = nullptr;
};

// YAML takes a key of the usual "key: value" form only within 1024
// characters; Puppet would reject the whole document for a longer key. Such
// a key is written as an explicit "? key" entry instead. Bytes overcount
// characters, so the bound is safe for any text.
constexpr std::size_t kLongestImplicitKey = 1000;

void writeParam(std::string& out, const Entry& entry) {
  if (entry.list != nullptr) {
    out += "  ";
    out += scalar(entry.key);
    if (entry.list->empty()) {
      out += ": []\n";
      return;
    }
    out += ":\n";
    for (const auto& item : *entry.list) {
      out += "  - ";
      out += scalar(item);
      out += '\n';
    }
    return;
  }
  const std::string key = scalar(entry.key);
  out += key.size() > kLongestImplicitKey ? "  ? " : "  ";
  out += key;
  out += key.size() > kLongestImplicitKey ? "\n  : " : ": ";
  out += scalar(entry.text);
  out += '\n';
}

}  // namespace

std::string renderENC(const cobblerNode& node) {
  std::string out;
  if (node.classes.empty()) {
    out += "classes: []\n";
  } else {
    out += "classes:\n";
    for (const auto& c : node.classes) {
      out += "- ";
      out += scalar(c);
      out += '\n';
    }
  }
  if (node.hasEnvironment && node.environment != "testing") {
    out += "environment: ";
    out += scalar(node.environment);
    out += '\n';
  }

  // enc_role always replaces the server's entry of that name; enc_env only
  // when the node names an environment.
  std::vector<Entry> merged;
  merged.reserve(node.parameters.size() + 2);
  for (const Parameter& p : node.parameters) {
    if (p.name == kEncRole || (node.hasEnvironment && p.name == kEncEnv)) continue;
    merged.push_back({p.name, p.value});
  }
  merged.push_back({kEncRole, {}, &node.classes});
  if (node.hasEnvironment) merged.push_back({kEncEnv, node.environment});
  // string_view compares bytes as unsigned char.
  std::ranges::sort(merged, {}, &Entry::key);

  out += "parameters:\n";
  for (const Entry& entry : merged) writeParam(out, entry);
  return out;
}
