// What the writer surely writes: the least and the most characters of each
// piece of the ENC document, and the length past which Puppet Server reads
// none. The readers refuse an answer early by these numbers, so they are
// kept here beside the writer, which writes most of its pieces from the
// same literals; layout_test.cpp ties them to what renderENC writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "error.h"
#include "text.h"

// Puppet Server reads no ENC document longer than this many characters.
inline constexpr std::size_t kMaxDocumentCharacters = 3145728;

// Whether a reader refuses an answer as soon as its document must be longer
// than kMaxDocumentCharacters. Only tests and fuzzers turn it off, to check
// that the refusal never comes where the whole document would fit.
enum class EarlyRefusal : std::uint8_t { On, Off };

// "the document would be longer than the %d characters that Puppet Server
// reads (line %d)": the readers' words for a node that cannot fit, `line`
// being where that became certain.
[[nodiscard]] std::unexpected<Error> documentTooLong(std::size_t line);

// Error unless `document`, made of the answer `body`, holds at most
// kMaxDocumentCharacters characters: documentTooLong with the body's last
// line, where the whole answer had been read.
[[nodiscard]] Result<void> checkDocumentSize(std::string_view document, std::string_view body);

namespace layout {

// The pieces the writer writes as they stand.
inline constexpr std::string_view kClassesKey = "classes:\n";
inline constexpr std::string_view kParametersKey = "parameters:\n";
inline constexpr std::string_view kIndent = "  ";      // a parameter's, and a class's in a mapping
inline constexpr std::string_view kItem = "- ";        // a list item's dash
inline constexpr std::string_view kRoleItem = "  - ";  // a class in enc_role
inline constexpr std::string_view kRoleName = "enc_role";
inline constexpr std::string_view kEnvName = "enc_env";
inline constexpr std::string_view kEnvironmentKey = "environment: ";
inline constexpr std::string_view kSeparator = ": ";
inline constexpr std::string_view kEmptyList = "[]";
inline constexpr std::string_view kEmptyMap = "{}";
// A key too long for "key: value" is written "? key", then ": value" on the
// next line, at the key's indentation.
inline constexpr std::string_view kExplicitKey = "? ";

// What every document holds: "classes:", "parameters:" and "  enc_role:",
// each with its line feed.
inline constexpr std::size_t kFixedLines =
    kClassesKey.size() + kParametersKey.size() + kIndent.size() + kRoleName.size() + 2;

// A text written at the least: its own characters, or the two quotes of an
// empty one.
[[nodiscard]] inline std::size_t leastText(std::string_view text) { return text.empty() ? 2 : codePoints(text); }

// A text written at the most: in quotes, each byte escaped as \xNN, the
// longest escape for its length.
[[nodiscard]] constexpr std::size_t mostText(std::string_view text) { return 2 + 4 * text.size(); }

// An empty section: " []" after the colon of "classes:" or "  enc_role:".
inline constexpr std::size_t kEmptySection = 1 + kEmptyList.size();

// A class of a list: "- name" in the classes, and "  - name" in enc_role,
// each with its line feed.
[[nodiscard]] inline std::size_t leastClassLine(std::string_view name) { return kItem.size() + leastText(name) + 1; }
[[nodiscard]] constexpr std::size_t mostClassLine(std::string_view name) { return kItem.size() + mostText(name) + 1; }
[[nodiscard]] inline std::size_t leastRoleItem(std::string_view name) {
  return kRoleItem.size() + leastText(name) + 1;
}
[[nodiscard]] constexpr std::size_t mostRoleItem(std::string_view name) {
  return kRoleItem.size() + mostText(name) + 1;
}
[[nodiscard]] inline std::size_t leastClass(std::string_view name) {
  return leastClassLine(name) + leastRoleItem(name);
}
[[nodiscard]] constexpr std::size_t mostClass(std::string_view name) {
  return mostClassLine(name) + mostRoleItem(name);
}

// One parameter: "  name: value" and its line feed.
[[nodiscard]] inline std::size_t leastEntry(std::string_view name, std::string_view value) {
  return kIndent.size() + leastText(name) + kSeparator.size() + leastText(value) + 1;
}
// The same while a later entry of its name may still replace the value: of
// the value, one character.
[[nodiscard]] inline std::size_t leastEntry(std::string_view name) {
  return kIndent.size() + leastText(name) + kSeparator.size() + 1 + 1;
}
// "  ? name", then "  : value" below it, each with a line feed.
[[nodiscard]] constexpr std::size_t mostEntry(std::string_view name, std::string_view value) {
  return 2 * kIndent.size() + kExplicitKey.size() + mostText(name) + 1 + kSeparator.size() + mostText(value) + 1;
}

// The yaml reading counts each node as it completes, before it knows where
// the node stands, in these units.
namespace node {

// A scalar: its text, never less than one character, then the ':' or line
// feed after it. A scalar of another type is written in one at the least.
[[nodiscard]] inline std::size_t leastScalar(bool isText, std::string_view text) {
  return (isText ? std::max<std::size_t>(1, codePoints(text)) : 1) + 1;
}

// An empty collection: "[]" or "{}", and the line feed after it.
inline constexpr std::size_t kEmptyCollection = kEmptyList.size() + 1;

// A list item's dash before the item.
inline constexpr std::size_t kItemMark = kItem.size();

// A class is written twice: in the classes and in enc_role, where its item
// stands indented.
inline constexpr std::size_t kClassCopies = 2;
inline constexpr std::size_t kRoleIndent = kRoleItem.size() - kItem.size();

// The least value a later entry of the same key may give: " x" and a line
// feed, after the indentation that every entry but a mapping's first has.
inline constexpr std::size_t kLeastFirstValue = 1 + 1 + 1;
inline constexpr std::size_t kLeastValue = kIndent.size() + kLeastFirstValue;

}  // namespace node

}  // namespace layout
