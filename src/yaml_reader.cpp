// The yaml reading. libyaml's parser, owned here and nowhere else, turns the
// answer into events; one pass over them builds the value tree as PyYAML's
// safe loader composes it (anchors kept as they complete, aliases copied),
// refusing what Puppet cannot take. The tree then becomes the node.
#include "yaml_reader.h"

#include <yaml.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
#include <utility>

#include "names.h"
#include "layout.h"
#include "resolve.h"
#include "text.h"
#include "yaml_bound.h"

namespace {

constexpr std::string_view kSeqTag = "tag:yaml.org,2002:seq";
constexpr std::string_view kMapTag = "tag:yaml.org,2002:map";

std::string where(const yaml_mark_t& mark) {
  return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

std::string_view chars(const yaml_char_t* s) {
  return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

bool isScalar(const Value& v) { return v.kind != Value::Kind::List && v.kind != Value::Kind::Map; }

// Keys equal as Python's dict compares them: numbers by value across
// booleans, integers and floats (so 1, 1.0 and true are one key).
std::string keyIdentity(const Value& key) {
  switch (key.kind) {
    case Value::Kind::Null: return "n";
    case Value::Kind::Bool: return "i" + std::to_string(key.boolean ? 1 : 0);
    case Value::Kind::Int: return "i" + std::to_string(key.integer);
    case Value::Kind::Float: {
      const double r = key.real;
      if (r >= -9.2e18 && r <= 9.2e18 && r == static_cast<double>(static_cast<std::int64_t>(r))) {
        return "i" + std::to_string(static_cast<std::int64_t>(r));
      }
      return "f" + formatFloat(r);
    }
    default: return "s" + key.text;
  }
}

// True when Python's dict holds `a` and `b` as one key.
bool sameKey(const Value& a, const Value& b) {
  if (a.kind == Value::Kind::Text || b.kind == Value::Kind::Text) return a.kind == b.kind && a.text == b.text;
  return keyIdentity(a) == keyIdentity(b);
}

// A mapping's keys, as places in its items, found as sameKey finds them:
// open addressing over a table kept at most half full. Texts, the usual
// keys, are hashed as they stand, without building their identity.
class KeyTable {
 public:
  // Where a key that is `key` stands in `items`.
  [[nodiscard]] std::optional<std::size_t> find(const Value& key, const std::vector<Value>& items) const {
    if (used_ == 0) return std::nullopt;
    const Slot& slot = slots_[at(key, hash(key), items)];
    return slot.place == 0 ? std::nullopt : std::optional(slot.place - 1);
  }
  // Adds items[place], a key not yet in the table.
  void add(const std::vector<Value>& items, std::size_t place) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::size_t h = hash(items[place]);
    slots_[at(items[place], h, items)] = {h, place + 1};
    ++used_;
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::size_t place = 0;  // in the items, plus one; 0 for none
  };
  static std::size_t hash(const Value& key) {
    return key.kind == Value::Kind::Text ? std::hash<std::string_view>{}(key.text)
                                         : std::hash<std::string>{}(keyIdentity(key));
  }
  [[nodiscard]] std::size_t at(const Value& key, std::size_t h, const std::vector<Value>& items) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i].place != 0 && (slots_[i].hash != h || !sameKey(items[slots_[i].place - 1], key))) {
      i = (i + 1) & mask;
    }
    return i;
  }
  void grow() {
    std::vector<Slot> slots(std::max<std::size_t>(16, 2 * slots_.size()));
    std::swap(slots, slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : slots) {
      if (s.place == 0) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].place != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// One event, deleted however the reader leaves it.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() { clear(); }
  void clear() {
    if (live_) yaml_event_delete(&e_);
    live_ = false;
  }
  yaml_event_t* slot() {
    clear();
    return &e_;
  }
  void taken() { live_ = true; }
  const yaml_event_t& operator*() const { return e_; }
  const yaml_event_t* operator->() const { return &e_; }

 private:
  yaml_event_t e_{};
  bool live_ = false;
};

class Composer {
 public:
  Composer(std::string_view body, EarlyRefusal refusal) : body_(body), bound_(body, refusal) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      // libyaml finds the encoding itself, as it does under PyYAML: a leading
      // byte-order mark is then dropped before the first column. Forced to
      // UTF-8, it would count the mark as a column and shift the top level.
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    }
  }
  Composer(const Composer&) = delete;
  Composer& operator=(const Composer&) = delete;
  ~Composer() {
    if (ready_) yaml_parser_delete(&parser_);
  }

  // The one document's root, or null for an answer without one.
  Result<Value> document() {
    if (!ready_) return fail("out of memory for the YAML parser");
    Event ev;
    if (auto r = next(ev); !r) return std::unexpected(std::move(r.error()));  // stream start
    if (auto r = next(ev); !r) return std::unexpected(std::move(r.error()));
    if (ev->type == YAML_STREAM_END_EVENT) return Value{};
    if (auto r = next(ev); !r) return std::unexpected(std::move(r.error()));
    Cost cost;
    auto root = node(ev, 1, Role::Root, cost);
    if (!root) return root;
    if (auto r = next(ev); !r) return std::unexpected(std::move(r.error()));  // document end
    if (auto r = next(ev); !r) return std::unexpected(std::move(r.error()));
    if (ev->type != YAML_STREAM_END_EVENT) return fail("answer holds more than one YAML document" + where(ev->start_mark));
    return root;
  }

 private:
  using Bound = DocumentBound;
  using Role = Bound::Role;
  using Cost = Bound::Cost;

  struct Anchor {
    Value value;
    std::size_t cost = 0;   // what composing it built
    std::size_t exact = 0;  // what it costs the document
    bool complete = false;
  };

  Result<void> next(Event& ev) {
    if (yaml_parser_parse(&parser_, ev.slot()) == 0) return fail(parserError());
    ev.taken();
    return {};
  }

  std::string parserError() const {
    const std::string problem = parser_.problem != nullptr ? parser_.problem : "malformed YAML";
    if (parser_.error == YAML_MEMORY_ERROR) return "out of memory reading YAML";
    if (parser_.error == YAML_READER_ERROR) {
      // The line that holds the offending byte shows what is wrong with it.
      const std::size_t at = std::min(parser_.problem_offset, body_.size());
      const std::size_t begin = body_.rfind('\n', at == 0 ? 0 : at - 1);
      const std::size_t start = begin == std::string_view::npos || at == 0 ? 0 : begin + 1;
      const std::size_t end = body_.find('\n', at);
      return problem + " at byte " + std::to_string(at) + ": " + quoteText(body_.substr(start, end - start));
    }
    std::string message;
    if (parser_.context != nullptr) message = std::string(parser_.context) + where(parser_.context_mark) + ": ";
    return message + problem + where(parser_.problem_mark);
  }

  // Counts `cost` characters that composing builds, aliases expanded; error
  // past Puppet Server's limit at an alias, before it is copied.
  Result<void> spend(std::size_t cost, const yaml_mark_t& mark, bool alias) {
    spent_ += cost;
    if (spent_ <= kMaxDocumentCharacters || !alias) return {};
    return fail("aliases expand the node past " + std::to_string(kMaxDocumentCharacters) +
                " characters, more than Puppet Server reads" + where(mark));
  }

  // Registers the anchor of a node that begins; error when it was used.
  // An empty name is no anchor: YAML has no empty one.
  Result<void> beginAnchor(std::string_view name, const yaml_mark_t& mark) {
    if (name.empty()) return {};
    const auto [it, fresh] = anchors_.try_emplace(std::string(name));
    if (!fresh) return fail("duplicate anchor " + quoteText(name) + where(mark));
    return {};
  }

  void endAnchor(std::string_view name, const Value& v, std::size_t costBefore, std::size_t exact) {
    if (name.empty()) return;
    Anchor& a = anchors_.find(name)->second;
    a.value = v;
    a.cost = spent_ - costBefore;
    a.exact = exact;
    a.complete = true;
  }

  // The node that begins with `ev`, at nesting depth `depth`, standing as `role`.
  Result<Value> node(Event& ev, int depth, Role role, Cost& cost) {
    const yaml_mark_t mark = ev->start_mark;
    switch (ev->type) {
      case YAML_ALIAS_EVENT: {
        const std::string_view name = chars(ev->data.alias.anchor);
        const auto it = anchors_.find(name);
        if (it == anchors_.end()) return fail("undefined alias " + quoteText(name) + where(mark));
        if (!it->second.complete) return fail("recursive alias " + quoteText(name) + where(mark));
        if (auto r = spend(it->second.cost, mark, true); !r) return std::unexpected(std::move(r.error()));
        cost = {it->second.exact, 0};
        return it->second.value;
      }
      case YAML_SCALAR_EVENT: return scalar(ev, cost);
      case YAML_SEQUENCE_START_EVENT: return collection(ev, depth, Value::Kind::List, role, cost);
      case YAML_MAPPING_START_EVENT: return collection(ev, depth, Value::Kind::Map, role, cost);
      default: return fail("unexpected YAML event" + where(mark));
    }
  }

  Result<Value> scalar(const Event& ev, Cost& cost) {
    const auto& s = ev->data.scalar;
    const yaml_mark_t mark = ev->start_mark;
    if (auto r = beginAnchor(chars(s.anchor), mark); !r) return std::unexpected(std::move(r.error()));
    const std::size_t before = spent_;
    const std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
    const std::string_view tag = chars(s.tag);
    // PyYAML types a scalar without a tag or with `!` by its plain_implicit
    // flag: libyaml sets it for a plain scalar, and for `!` on any scalar but
    // an empty node (`a: !`), which stays the empty text.
    const auto typed = [&]() -> Result<Value> {
      if (!tag.empty() && tag != "!") return resolveTagged(tag, text);
      if (s.plain_implicit == 0) {
        Value quoted;
        quoted.kind = Value::Kind::Text;
        quoted.text = text;
        return quoted;
      }
      return tag.empty() ? resolvePlain(text) : resolveTagged(tag, text);
    };
    Result<Value> v = typed();
    if (!v) return fail(v.error().message + where(mark));
    cost = Bound::scalar(*v, text);
    if (auto r = spend(cost.exact, ev->end_mark, false); !r) return std::unexpected(std::move(r.error()));
    endAnchor(chars(s.anchor), *v, before, cost.exact);
    return v;
  }

  Result<Value> collection(Event& ev, int depth, Value::Kind kind, Role role, Cost& cost) {
    const bool list = kind == Value::Kind::List;
    const yaml_mark_t mark = ev->start_mark;
    // Copied: the event is reused for the items.
    const std::string anchor(chars(list ? ev->data.sequence_start.anchor : ev->data.mapping_start.anchor));
    const std::string tag(chars(list ? ev->data.sequence_start.tag : ev->data.mapping_start.tag));
    if (!tag.empty() && tag != "!" && tag != (list ? kSeqTag : kMapTag)) {
      if (tag == kSeqTag || tag == kMapTag) {
        return fail(shortTag(tag) + " on a " + (list ? "list" : "mapping") + where(mark));
      }
      return fail("unsupported tag " + quoteText(shortTag(tag)) + where(mark));
    }
    if (depth > kMaxDepth) {
      return fail("collections nested deeper than " + std::to_string(kMaxDepth) + " levels" + where(mark));
    }
    if (auto r = beginAnchor(anchor, mark); !r) return std::unexpected(std::move(r.error()));
    const std::size_t before = spent_;
    Bound::Collection count(bound_, role);
    Value v;
    v.kind = kind;
    KeyTable keys;
    const auto end = list ? YAML_SEQUENCE_END_EVENT : YAML_MAPPING_END_EVENT;
    while (true) {
      if (auto r = next(ev); !r) return std::unexpected(std::move(r.error()));
      if (ev->type == end) break;
      const yaml_mark_t itemMark = ev->start_mark;
      if (list) {
        if (auto r = spend(layout::node::kItemMark, itemMark, false); !r) return std::unexpected(std::move(r.error()));
      }
      Cost itemCost;
      auto item = node(ev, depth + 1, count.below(), itemCost);
      if (!item) return item;
      if (list) {
        if (auto r = count.item(itemCost, itemMark); !r) return std::unexpected(std::move(r.error()));
        v.items.push_back(std::move(*item));
        continue;
      }
      if (!isScalar(*item)) return fail("mapping key is not a scalar" + where(itemMark));
      const std::optional<std::size_t> known = keys.find(*item, v.items);
      const auto holdsText = [&](const std::string& text) {
        Value key;
        key.kind = Value::Kind::Text;
        key.text = text;
        return keys.find(key, v.items).has_value();
      };
      if (auto r = count.key(*item, itemCost, !known, holdsText, itemMark); !r) {
        return std::unexpected(std::move(r.error()));
      }
      if (auto r = next(ev); !r) return std::unexpected(std::move(r.error()));
      const yaml_mark_t valueMark = ev->start_mark;
      Cost valueCost;
      auto value = node(ev, depth + 1, count.valueRole(), valueCost);
      if (!value) return value;
      if (auto r = count.value(valueCost, valueMark, ev->end_mark, known); !r) {
        return std::unexpected(std::move(r.error()));
      }
      // A repeated key keeps its first place and takes the last value.
      if (known) {
        v.items[*known + 1] = std::move(*value);
      } else {
        v.items.push_back(std::move(*item));
        keys.add(v.items, v.items.size() - 1);
        v.items.push_back(std::move(*value));
      }
    }
    cost = count.done(v.items.empty());
    if (v.items.empty()) {
      if (auto r = spend(cost.exact, mark, false); !r) return std::unexpected(std::move(r.error()));
    }
    endAnchor(anchor, v, before, cost.exact);
    return v;
  }

  std::string_view body_;
  yaml_parser_t parser_{};
  bool ready_ = false;
  std::map<std::string, Anchor, std::less<>> anchors_;
  std::size_t spent_ = 0;
  Bound bound_;
};

// The text by which a top-level key, class name or environment is known:
// as written, whatever its type.
Result<std::string_view> nameOf(const Value& v, std::string_view what) {
  if (!isScalar(v)) return fail(std::string(what) + " is not a scalar");
  return std::string_view(v.text);
}

Result<void> readClasses(const Value& v, cobblerNode& node) {
  if (v.kind == Value::Kind::Null) return {};
  if (v.kind == Value::Kind::List) {
    for (const Value& item : v.items) {
      if (!isScalar(item) || item.kind == Value::Kind::Null) return fail("a class list item is empty or a collection");
      node.classes.push_back(item.text);
    }
    return {};
  }
  if (v.kind != Value::Kind::Map) return fail("classes must be a list or a mapping");
  node.classMapping = true;
  // Class names are the keys' texts, so `1` and '1' name one class: it keeps
  // its first place and takes the last parameters, as a repeated key does.
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t i = 0; i < v.items.size(); i += 2) {
    const Value& params = v.items[i + 1];
    if (params.kind != Value::Kind::Null && params.kind != Value::Kind::Map) {
      return fail("parameters of class " + quoteText(v.items[i].text) + " must be a mapping");
    }
    const auto [it, fresh] = seen.try_emplace(v.items[i].text, node.classes.size());
    if (!fresh) {
      node.classParameters[it->second] = &params;
      continue;
    }
    node.classes.push_back(v.items[i].text);
    node.classParameters.push_back(&params);
  }
  return {};
}

Result<void> readParameters(const Value& v, cobblerNode& node) {
  if (v.kind == Value::Kind::Null) return {};
  if (v.kind != Value::Kind::Map) return fail("parameters must be a mapping");
  // Names are texts now, so `1` and '1' are one name: the last one wins.
  node.parameters.reserve(v.items.size() / 2);
  for (std::size_t i = 0; i < v.items.size(); i += 2) {
    node.parameters.push_back({v.items[i].text, {}, &v.items[i + 1]});
  }
  orderNames(node.parameters);
  return {};
}

}  // namespace

Result<cobblerNode> parseYAML(std::string_view body, EarlyRefusal refusal) {
  auto root = Composer(body, refusal).document();
  if (!root) return std::unexpected(std::move(root.error()));
  cobblerNode node;
  if (root->kind == Value::Kind::Null) return node;
  if (root->kind != Value::Kind::Map) return fail("top level is not a mapping");
  node.data = std::make_unique<const Value>(std::move(*root));
  const Value& top = *node.data;
  for (std::size_t i = 0; i < top.items.size(); i += 2) {
    const std::string_view key = top.items[i].text;
    const Value& value = top.items[i + 1];
    if (key == "classes") {
      if (auto r = readClasses(value, node); !r) return std::unexpected(std::move(r.error()));
    } else if (key == "parameters") {
      if (auto r = readParameters(value, node); !r) return std::unexpected(std::move(r.error()));
    } else if (key == "environment") {
      auto name = nameOf(value, "environment");
      if (!name) return std::unexpected(std::move(name.error()));
      // A null environment names none: Puppet keeps the agent's.
      node.hasEnvironment = value.kind != Value::Kind::Null;
      node.environment = node.hasEnvironment ? *name : std::string_view();
    } else {
      return fail("unexpected top-level key " + quoteText(key));
    }
  }
  return node;
}

Result<cobblerNode> parseYAML(std::string_view body) { return parseYAML(body, EarlyRefusal::On); }
