// trim on any bytes, against an independent list of the white-space
// encodings: a sub-view, idempotent, only white space removed, and no white
// space left at either end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "text.h"

namespace {

// Judges trim by a separate table: the input is cut into head, result and tail, and the two outer
// pieces must strip down to nothing using these encodings alone. The bounds check has to run
// before those cuts, because their offsets are pointer differences from the input's start.
constexpr std::array<std::string_view, 25> kSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Gives the matched encoding's length in bytes, 0 for none; no entry is a prefix of another, so
// table order does not matter.
std::size_t spaceAtStart(std::string_view s) {
  for (auto w : kSpace) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

std::size_t spaceAtEnd(std::string_view s) {
  for (auto w : kSpace) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string_view t = trim(in);
  check(t.size() <= in.size(), "trim does not grow");
  // An empty result is exempt from the range test, so its pointer may not be used for offsets; the
  // branch for empty results below returns before any are taken.
  check(t.empty() || (t.data() >= in.data() && t.data() + t.size() <= in.data() + in.size()),
        "trim returns a view into its argument");
  const std::string_view again = trim(t);
  check(again.data() == t.data() && again.size() == t.size(), "trim is idempotent");
  check(spaceAtStart(t) == 0 && spaceAtEnd(t) == 0, "no white space left at either end");
  if (t.empty()) {
    // Everything was white space: removable from the front alone.
    std::string_view rest = in;
    for (std::size_t n = spaceAtStart(rest); n != 0; n = spaceAtStart(rest)) rest.remove_prefix(n);
    check(rest.empty(), "an empty result means the input was all white space");
    return 0;
  }
  // For " \tab " the head is the first two bytes and the tail the last one.
  std::string_view head = in.substr(0, static_cast<std::size_t>(t.data() - in.data()));
  for (std::size_t n = spaceAtStart(head); n != 0; n = spaceAtStart(head)) head.remove_prefix(n);
  check(head.empty(), "only white space removed at the start");
  std::string_view tail = in.substr(static_cast<std::size_t>(t.data() - in.data()) + t.size());
  for (std::size_t n = spaceAtEnd(tail); n != 0; n = spaceAtEnd(tail)) tail.remove_suffix(n);
  check(tail.empty(), "only white space removed at the end");
  return 0;
}
