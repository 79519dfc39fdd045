// The ENC layout: which sections appear, in which order, and how a
// parameter's text or list is written. How each text is written is
// scalar()'s business.
#include "render.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolve.h"
#include "scalar.h"
#include "text.h"

namespace {

using layout::kEnvName;
using layout::kIndent;
using layout::kItem;
using layout::kRoleName;
using layout::kSeparator;

// One entry of the merged parameter map: a text, the class list, or a value
// of the yaml reading.
struct Entry {
  std::string_view key;
  std::string_view text;
  const std::vector<std::string_view>* list = nullptr;
  const Value* data = nullptr;
};

// How a text of the yaml reading stands in the document: as scalar() writes
// it, but quoted also where the server's YAML reader, which reads the
// document back in our own checks, would type it plain ("1._" is a float
// there, "=" and "<<" are refused). Such texts hold no single quote.
void appendTypedText(std::string& out, std::string_view s) {
  const auto plain = needsQuote(s) ? std::optional<Value>() : resolvePlain(s).value_or(Value{});
  if (plain && plain->kind != Value::Kind::Text) {
    out += '\'';
    out += s;
    out += '\'';
  } else {
    appendScalar(out, s);
  }
}

using TextWriter = void (*)(std::string&, std::string_view);

// YAML takes a key of the usual "key: value" form only within 1024
// characters; Puppet would reject the whole document for a longer key. Such
// a key is written as an explicit "? key" entry instead. Bytes overcount
// characters, so the bound is safe for any text.
constexpr std::size_t kLongestImplicitKey = 1000;

bool isCollection(const Value& v) { return v.kind == Value::Kind::List || v.kind == Value::Kind::Map; }

// A scalar or an empty collection: what stands on the line of its key or dash.
void appendAtom(std::string& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += v.boolean ? "true" : "false"; break;
    case Value::Kind::Int: out += std::to_string(v.integer); break;
    case Value::Kind::Float: out += formatFloat(v.real); break;
    case Value::Kind::Text: appendTypedText(out, v.text); break;
    case Value::Kind::List: out += layout::kEmptyList; break;
    case Value::Kind::Map: out += layout::kEmptyMap; break;
  }
}

// "key:", or "? key" and ":" on the next line for a key too long for the
// usual form. The line is indented by the caller.
void appendKey(std::string& out, const std::string& key, std::size_t column) {
  if (key.size() > kLongestImplicitKey) {
    out += layout::kExplicitKey;
    out += key;
    out += '\n';
    out.append(column, ' ');
  } else {
    out += key;
  }
  out += ':';
}

// "classes: []" or "classes: {}", `empty` after the key's colon.
void appendEmptyClasses(std::string& out, std::string_view empty) {
  out += layout::kClassesKey.substr(0, layout::kClassesKey.size() - 1);
  out += ' ';
  out += empty;
  out += '\n';
}

// A text key as it stands before its colon. Ruby's reader merges the
// entries of a "<<" key's mapping into the enclosing one even when quoted;
// only the explicit tag keeps it the text it is.
std::string textKey(std::string_view key) {
  if (key == "<<") return "!!str <<";
  std::string out;
  appendTypedText(out, key);
  return out;
}

void appendEntries(std::string& out, const Value& map, std::size_t column, bool firstInline);

// Lists put their dashes in the column of their key; mappings indent their
// keys two further. A collection in a list starts on the dash's line.
void appendItems(std::string& out, const Value& list, std::size_t column, bool firstInline) {
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (i > 0 || !firstInline) out.append(column, ' ');
    out += kItem;
    const Value& item = list.items[i];
    if (item.items.empty()) {
      appendAtom(out, item);
      out += '\n';
    } else if (item.kind == Value::Kind::List) {
      appendItems(out, item, column + kIndent.size(), true);
    } else {
      appendEntries(out, item, column + kIndent.size(), true);
    }
  }
}

// What follows "key:" on its line, and the lines below it.
void appendValue(std::string& out, const Value& v, std::size_t column) {
  if (!isCollection(v) || v.items.empty()) {
    out += ' ';
    appendAtom(out, v);
    out += '\n';
  } else {
    out += '\n';
    if (v.kind == Value::Kind::List) {
      appendItems(out, v, column, false);
    } else {
      appendEntries(out, v, column + kIndent.size(), false);
    }
  }
}

void appendEntries(std::string& out, const Value& map, std::size_t column, bool firstInline) {
  for (std::size_t i = 0; i + 1 < map.items.size(); i += 2) {
    if (i > 0 || !firstInline) out.append(column, ' ');
    const Value& k = map.items[i];
    std::string key;
    if (k.kind == Value::Kind::Text) {
      key = textKey(k.text);
    } else {
      appendAtom(key, k);
    }
    appendKey(out, key, column);
    appendValue(out, map.items[i + 1], column);
  }
}

void writeParam(std::string& out, const Entry& entry, TextWriter appendText) {
  if (entry.data != nullptr) {
    out += kIndent;
    appendKey(out, textKey(entry.key), kIndent.size());
    appendValue(out, *entry.data, kIndent.size());
    return;
  }
  if (entry.list != nullptr) {
    out += kIndent;
    appendScalar(out, entry.key);
    if (entry.list->empty()) {
      out += kSeparator;
      out += layout::kEmptyList;
      out += '\n';
      return;
    }
    out += ":\n";
    for (const auto& item : *entry.list) {
      out += layout::kRoleItem;
      appendText(out, item);
      out += '\n';
    }
    return;
  }
  out += kIndent;
  const std::size_t keyAt = out.size();
  appendScalar(out, entry.key);
  if (out.size() - keyAt > kLongestImplicitKey) {
    out.insert(keyAt, layout::kExplicitKey);
    out += '\n';
    out += kIndent;
  }
  out += kSeparator;
  appendText(out, entry.text);
  out += '\n';
}

}  // namespace

std::string renderENC(const cobblerNode& node, EnvironmentRule rule) {
  // Room for the document at once, each text in quotes, unless escapes make
  // it longer: growing by doubling would copy it and touch twice its memory.
  std::size_t room = 64 + 2 * node.environment.size();
  for (const auto& c : node.classes) room += 2 * c.size() + 12;
  for (const Parameter& p : node.parameters) room += p.name.size() + p.value.size() + 12;
  std::string out;
  out.reserve(room + room / 8);
  const TextWriter appendText = node.data != nullptr ? appendTypedText : appendScalar;
  if (node.classMapping) {
    if (node.classes.empty()) {
      appendEmptyClasses(out, layout::kEmptyMap);
    } else {
      out += layout::kClassesKey;
    }
    for (std::size_t i = 0; i < node.classes.size(); ++i) {
      out += kIndent;
      appendKey(out, textKey(node.classes[i]), kIndent.size());
      appendValue(out, *node.classParameters[i], kIndent.size());
    }
  } else if (node.classes.empty()) {
    appendEmptyClasses(out, layout::kEmptyList);
  } else {
    out += layout::kClassesKey;
    for (const auto& c : node.classes) {
      out += kItem;
      appendText(out, c);
      out += '\n';
    }
  }
  // Puppet takes '' for the name of an environment, which none can have, and
  // fails the node: the empty text, as the server means it, names none.
  if (rule == EnvironmentRule::Server && node.hasEnvironment && !node.environment.empty() &&
      node.environment != "testing") {
    out += layout::kEnvironmentKey;
    appendText(out, node.environment);
    out += '\n';
  }

  // The reader delivers the names unique and sorted; enc_env and enc_role
  // take their places among them (enc_env sorts first), replacing the
  // server's entries of those names: enc_role always, enc_env when the node
  // names an environment.
  out += layout::kParametersKey;
  const Entry env{kEnvName, node.environment};
  const Entry role{kRoleName, {}, &node.classes};
  bool envDue = node.hasEnvironment;
  bool roleDue = true;
  for (const Parameter& p : node.parameters) {
    // string_view compares bytes as unsigned char.
    if (envDue && kEnvName <= p.name) {
      writeParam(out, env, appendText);
      envDue = false;
    }
    if (roleDue && kRoleName <= p.name) {
      writeParam(out, role, appendText);
      roleDue = false;
    }
    if (p.name == kRoleName || (node.hasEnvironment && p.name == kEnvName)) continue;
    writeParam(out, {p.name, p.value, nullptr, p.data}, appendText);
  }
  if (envDue) writeParam(out, env, appendText);
  if (roleDue) writeParam(out, role, appendText);
  return out;
}
