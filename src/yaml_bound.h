// The yaml reading's early refusal. The composer tells it each node it
// reads, where the node stands and where it ends; it counts what the writer
// will surely write of them (layout.h) and answers whether the node must be
// refused here, as its document can no longer fit.
#pragma once

#include <yaml.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "error.h"
#include "layout.h"
#include "node.h"

class DocumentBound {
 public:
  // Where a node stands, which says what of it the writer writes: a class
  // twice (in the classes and in enc_role), nothing of the environment until
  // the answer ends (a later key may replace it), nothing of the server's
  // enc_role and enc_env, everything else once.
  enum class Role : std::uint8_t { Root, Classes, Parameters, Environment, Unwritten, Other };

  // What a node costs the document: `exact` once it is complete, as the
  // writer writes it at the least; `sure`, what it still adds to the
  // characters that the document surely holds.
  struct Cost {
    std::size_t exact = 0;
    std::size_t sure = 0;
  };

  DocumentBound(std::string_view body, EarlyRefusal refusal) : body_(body), refusal_(refusal) {}

  // A scalar read, of text `text`.
  [[nodiscard]] static Cost scalar(const Value& v, std::string_view text) {
    return {layout::node::leastScalar(v.kind == Value::Kind::Text, text), 0};
  }

  // The count of one collection, told its items or entries as they are read.
  class Collection {
   public:
    Collection(DocumentBound& bound, Role role);

    // How each item, or each entry's key, stands.
    [[nodiscard]] Role below() const { return below_; }

    // A list item, begun at `mark`, read.
    [[nodiscard]] Result<void> item(const Cost& cost, const yaml_mark_t& mark);

    // An entry's key, begun at `mark`, read: `fresh` unless the mapping
    // holds an equal key, `holdsText(text)` whether it holds the text key
    // `text`. The key stays on the way until its value is read.
    template <class HoldsText>
    [[nodiscard]] Result<void> key(const Value& key, const Cost& cost, bool fresh, HoldsText holdsText,
                                   const yaml_mark_t& mark) {
      counts_ = role_ != Role::Root && !isUnwritten(key) && fresh && writesName(key, holdsText);
      return keyRead(key, cost, mark);
    }

    // How the value of the key just read stands.
    [[nodiscard]] Role valueRole() const { return valueRole_; }

    // The value of the key just read, from `begin` to `end`; `replaces`, the
    // place of the equal key whose value it replaces, if any.
    [[nodiscard]] Result<void> value(const Cost& cost, const yaml_mark_t& begin, const yaml_mark_t& end,
                                     std::optional<std::size_t> replaces);

    // The collection's cost once complete; `empty` when it held nothing.
    [[nodiscard]] Cost done(bool empty) const;

   private:
    [[nodiscard]] bool isUnwritten(const Value& key) const {
      return role_ == Role::Parameters && (key.text == layout::kRoleName || key.text == layout::kEnvName);
    }
    // Names the writer writes once for their text: `1:` and `'1':` are two
    // keys, and one name.
    template <class HoldsText>
    bool writesName(const Value& key, HoldsText holdsText) {
      if (role_ != Role::Classes && role_ != Role::Parameters) return true;
      if (key.kind == Value::Kind::Text) return typedNames_.empty() || !typedNames_.contains(key.text);
      return !holdsText(key.text) && typedNames_.insert(key.text).second;
    }
    [[nodiscard]] Result<void> keyRead(const Value& key, const Cost& cost, const yaml_mark_t& mark);

    DocumentBound& bound_;
    Role role_;
    std::size_t weight_;
    Role below_;
    Role valueRole_ = Role::Other;
    bool counts_ = false;
    std::size_t keyExact_ = 0;
    std::size_t mine_ = 0;  // what this collection has added to sure_
    std::size_t exact_ = 0;
    std::size_t entries_ = 0;
    std::vector<std::size_t> valueCosts_;  // the exact cost of each entry's value
    // Keys of other types than text whose texts name classes or parameters.
    std::unordered_set<std::string> typedNames_;
  };

 private:
  [[nodiscard]] Result<void> fits(const yaml_mark_t& mark);
  void recount(std::size_t add, std::size_t taken, std::size_t& mine);
  [[nodiscard]] std::size_t keyMayComeAgain(std::size_t from);
  [[nodiscard]] bool mayBeKey(std::size_t begin, std::size_t end);
  [[nodiscard]] std::size_t nextAfter(std::string_view text, std::size_t from, bool asKey);

  std::string_view body_;
  EarlyRefusal refusal_;
  std::size_t sure_ = layout::kFixedLines;
  std::size_t lookFrom_ = 0;       // no refusal before here: a key of the way there may come again
  std::vector<const Value*> way_;  // the keys of the entries being read, outermost first
  std::unordered_map<std::string, std::size_t> found_;  // keyMayComeAgain's findings
  std::optional<std::size_t> firstQuestion_;            // mayBeKey's, once looked for
};
