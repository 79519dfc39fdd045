// The yaml reading's early refusal: what the document surely holds, counted
// as the composer reads, and where a key of the way to a node may come again.
#include "yaml_bound.h"

#include <algorithm>
#include <cstring>

#include "text.h"

namespace {

// How many times the writer writes what stands as `role`.
std::size_t weight(DocumentBound::Role role) {
  using Role = DocumentBound::Role;
  switch (role) {
    case Role::Classes: return layout::node::kClassCopies;
    case Role::Parameters:
    case Role::Other: return 1;
    default: return 0;
  }
}

}  // namespace

DocumentBound::Collection::Collection(DocumentBound& bound, Role role)
    : bound_(bound),
      role_(role),
      weight_(weight(role)),
      below_(role == Role::Environment || role == Role::Unwritten ? Role::Unwritten : Role::Other) {}

Result<void> DocumentBound::Collection::item(const Cost& cost, const yaml_mark_t& mark) {
  // An item is never replaced: it counts whole, its dash included, and a
  // class's indentation in enc_role besides.
  const std::size_t whole = layout::node::kItemMark + cost.exact;
  bound_.recount(weight_ * whole + (role_ == Role::Classes ? layout::node::kRoleIndent : 0), cost.sure, mine_);
  if (auto r = bound_.fits(mark); !r) return r;
  exact_ += whole;
  return {};
}

Result<void> DocumentBound::Collection::keyRead(const Value& key, const Cost& cost, const yaml_mark_t& mark) {
  valueRole_ = below_;
  if (role_ == Role::Root) {
    valueRole_ = key.text == "classes"       ? Role::Classes
                 : key.text == "parameters"  ? Role::Parameters
                 : key.text == "environment" ? Role::Environment
                                             : Role::Unwritten;
  } else if (isUnwritten(key)) {
    valueRole_ = Role::Unwritten;
  }
  keyExact_ = cost.exact;
  bound_.recount(counts_ ? weight_ * cost.exact : 0, cost.sure, mine_);
  if (auto r = bound_.fits(mark); !r) return r;
  bound_.way_.push_back(&key);
  return {};
}

Result<void> DocumentBound::Collection::value(const Cost& cost, const yaml_mark_t& begin, const yaml_mark_t& end,
                                              std::optional<std::size_t> replaces) {
  // Whole, the value counts while its key is on the way: a long text
  // refuses the node where it ends, unless the key may come again.
  const std::size_t entire = counts_ ? weight_ * cost.exact : 0;
  bound_.recount(entire, cost.sure, mine_);
  auto whole = bound_.fits(end);
  bound_.way_.pop_back();
  if (!whole) return whole;
  // Then a later entry of the key may replace it with the least value.
  // A class has no less: " {}" and a line feed, and its enc_role item.
  const std::size_t least =
      counts_ ? weight_ * (entries_ == 0 ? layout::node::kLeastFirstValue : layout::node::kLeastValue) : 0;
  bound_.sure_ = bound_.sure_ - entire + least;
  mine_ = mine_ - entire + least;
  if (auto r = bound_.fits(begin); !r) return r;
  // A repeated key keeps its first place and takes the last value.
  if (replaces) {
    std::size_t& was = valueCosts_[*replaces / 2];
    exact_ = exact_ - was + cost.exact;
    was = cost.exact;
  } else {
    exact_ += keyExact_ + cost.exact;
    valueCosts_.push_back(cost.exact);
    ++entries_;
  }
  return {};
}

DocumentBound::Cost DocumentBound::Collection::done(bool empty) const {
  return {empty ? layout::node::kEmptyCollection : exact_, mine_};
}

// Refuses the node once the characters that the document surely holds,
// sure_, cannot fit, unless a later key may replace a value on the way to
// them. sure_ counts, of a mapping's entries other than the one being
// read, their key and the least value, as a later entry of their key may
// replace the value; of the top level only the key being read. So nothing
// that Puppet Server would read is refused, and the refusal waits until no
// key of the way there can come again (looked for in the rest of the
// answer).
Result<void> DocumentBound::fits(const yaml_mark_t& mark) {
  if (sure_ <= kMaxDocumentCharacters || mark.index < lookFrom_ || refusal_ == EarlyRefusal::Off) return {};
  lookFrom_ = keyMayComeAgain(mark.index);
  if (lookFrom_ == std::string_view::npos) return documentTooLong(mark.line + 1);
  return {};
}

// Takes back what a completed item or entry added to sure_ while it was
// read (`taken`, not yet in `mine`) and counts `add` for it instead.
void DocumentBound::recount(std::size_t add, std::size_t taken, std::size_t& mine) {
  sure_ = sure_ - taken + add;
  mine += add;
}

// Where a key of the way to the node being read might be written again
// after `from`: its text, or a backslash or an asterisk, which may write
// any key; npos when none can be.
std::size_t DocumentBound::keyMayComeAgain(std::size_t from) {
  // libyaml reads a UTF-16 answer too, whose keys no search for UTF-8 finds.
  if (body_.starts_with("\xFE\xFF") || body_.starts_with("\xFF\xFE")) return body_.size();
  // The index counts characters, never more than bytes: the search may
  // begin early, never late.
  std::size_t first = std::min(nextAfter("\\", from, false), nextAfter("*", from, false));
  for (const Value* key : way_) {
    // A text with a blank may be folded over lines, one with a line break
    // written with the next line's indentation, one with a quote written
    // with it doubled: such keys can come again unseen. Past ASCII, LS
    // and PS break lines too.
    const std::string_view text = key->text;
    if (key->kind != Value::Kind::Text || text.empty() || text.find_first_of(" \t\r\n'\"") != std::string_view::npos ||
        text.find("\xE2\x80\xA8") != std::string_view::npos || text.find("\xE2\x80\xA9") != std::string_view::npos) {
      return body_.size();
    }
    first = std::min(first, nextAfter(text, from, true));
  }
  return first;
}

// True when the text that ends before body_[end] may be a mapping's key:
// a colon, a flow collection's comma or end, or, after any `?` (an
// explicit key may stand lines below it), the line's end or a comment
// follows it (after its closing quote). Past ASCII, the line may end
// too: YAML 1.1 breaks lines at NEL, LS and PS.
bool DocumentBound::mayBeKey(std::size_t begin, std::size_t end) {
  if (end < body_.size() && (body_[end] == '\'' || body_[end] == '"')) ++end;
  while (end < body_.size() && isBlankOrTab(body_[end])) ++end;
  if (end < body_.size() && std::string_view(":,}").find(body_[end]) != std::string_view::npos) return true;
  if (end < body_.size() && std::string_view("#\r\n").find(body_[end]) == std::string_view::npos &&
      static_cast<unsigned char>(body_[end]) < 0x80) {
    return false;
  }
  if (!firstQuestion_) firstQuestion_ = body_.find('?');
  return *firstQuestion_ < begin;
}

// Where `text` stands next in the body after `from` (as a key's, when
// `asKey`), or npos. Each text's last finding is kept, so that finding
// them all as the reading goes costs one pass over the body for each.
std::size_t DocumentBound::nextAfter(std::string_view text, std::size_t from, bool asKey) {
  auto [it, fresh] = found_.try_emplace(std::string(asKey ? "k" : "t").append(text), 0);
  if (fresh || (it->second != std::string_view::npos && it->second <= from)) {
    // memmem skips ahead: a search that stops at each of the text's first
    // character costs more than all the rest when every line holds it.
    const auto find = [&](std::size_t start) {
      if (start >= body_.size()) return std::string_view::npos;
      const void* found = ::memmem(body_.data() + start, body_.size() - start, text.data(), text.size());
      return found == nullptr ? std::string_view::npos
                              : static_cast<std::size_t>(static_cast<const char*>(found) - body_.data());
    };
    std::size_t at = find(std::max(from + 1, fresh ? 0 : it->second + 1));
    while (asKey && at != std::string_view::npos && !mayBeKey(at, at + text.size())) at = find(at + 1);
    it->second = at;
  }
  return it->second;
}
