// The early refusal proved sound on one reading: each input is read with
// the refusal on and off. Refused as "would be longer", the node read
// without the refusal must make a document longer than Puppet Server reads,
// or be refused for another reason; any other outcome must be the same
// both ways. Included by one target per reading, which defines kReading.
//
// A document near the limit needs an answer of megabytes, which no search
// of small inputs reaches. An input may therefore begin with a comment line
// "#*N,S,L": the rest of the input, its L bytes from S repeated N times.
// The mutator below picks such an N from two measurements, so that the
// document lands within a few repetitions of the limit.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "check.h"
#include "layout.h"
#include "node.h"
#include "render.h"
#include "text.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

// Past this, a body costs each execution more than it adds.
constexpr std::size_t kLargestBody = 4 * 1024 * 1024;
constexpr std::string_view kScale = "#*";

struct Scale {
  std::size_t times = 1;
  std::size_t start = 0;
  std::size_t length = 0;
};

std::optional<std::size_t> number(std::string_view& s) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return n;
}

// The header's numbers and the rest of the input; no scale without one.
std::optional<Scale> readScale(std::string_view input, std::string_view& rest) {
  rest = input;
  if (!input.starts_with(kScale)) return std::nullopt;
  const std::size_t feed = input.find('\n');
  if (feed == std::string_view::npos) return std::nullopt;
  std::string_view header = input.substr(kScale.size(), feed - kScale.size());
  Scale s;
  const auto times = number(header);
  if (!times || !header.starts_with(',')) return std::nullopt;
  header.remove_prefix(1);
  const auto start = number(header);
  if (!start || !header.starts_with(',')) return std::nullopt;
  header.remove_prefix(1);
  const auto length = number(header);
  if (!length) return std::nullopt;
  rest = input.substr(feed + 1);
  s.start = std::min(*start, rest.size());
  s.length = std::min(*length, rest.size() - s.start);
  s.times = s.length == 0 ? 1 : std::min(*times, (kLargestBody - std::min(kLargestBody, rest.size())) / s.length + 1);
  return s;
}

std::string expand(std::string_view rest, const Scale& s) {
  std::string body;
  body.reserve(rest.size() + (s.times - 1) * s.length);
  body += rest.substr(0, s.start);
  const std::string_view unit = rest.substr(s.start, s.length);
  for (std::size_t i = 0; i < s.times; ++i) body += unit;
  body += rest.substr(s.start + s.length);
  return body;
}

std::string bodyOf(std::string_view input) {
  std::string_view rest;
  const auto scale = readScale(input, rest);
  return scale ? expand(rest, *scale) : std::string(input);
}

bool isTooLong(const Error& e) { return e.message.starts_with("the document would be longer than"); }

// How long a document the reading without the refusal makes, if any.
std::optional<std::size_t> documentLength(std::string_view body) {
  const auto node = kReading(body, EarlyRefusal::Off);
  if (!node) return std::nullopt;
  return codePoints(renderENC(*node));
}

std::size_t executions = 0;
std::size_t nearLimit = 0;  // documents within 1% of the limit

void report() {
  std::fprintf(stderr, "bound: %zu of %zu executions made a document within 1%% of %zu characters\n", nearLimit,
               executions, kMaxDocumentCharacters);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(report);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body = bodyOf(std::string_view(reinterpret_cast<const char*>(data), size));
  ++executions;
  if ((executions & (executions - 1)) == 0) report();
  const auto on = kReading(body, EarlyRefusal::On);
  const auto off = kReading(body, EarlyRefusal::Off);
  std::optional<std::size_t> length;
  if (off) {
    const std::string document = renderENC(*off);
    length = codePoints(document);
    if (on) check(renderENC(*on) == document, "the refusal changes no document that it lets through");
  }
  if (length && (*length > kMaxDocumentCharacters ? *length - kMaxDocumentCharacters
                                                  : kMaxDocumentCharacters - *length) *
                        100 <=
                    kMaxDocumentCharacters) {
    ++nearLimit;
  }
  if (on) {
    check(off.has_value(), "what the refusal lets through is read without it");
    return 0;
  }
  if (isTooLong(on.error())) {
    if (length) {
      if (*length <= kMaxDocumentCharacters) {
        std::fprintf(stderr, "refused early, yet its document holds %zu characters: %s\n", *length,
                     on.error().message.c_str());
      }
      check(*length > kMaxDocumentCharacters, "refused as too long only where the document is");
    }
    return 0;
  }
  check(!off.has_value() && off.error().message == on.error().message,
        "any other refusal is the same without the early one");
  return 0;
}

// Mostly libFuzzer's own mutations; now and then the scale-up: a header
// whose N makes the document about as long as the limit, repeating the
// header's lines or, without one, a few lines of the input.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned seed) {
  std::minstd_rand random(seed);
  if (random() % 4 != 0) return LLVMFuzzerMutate(data, size, maxSize);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view rest;
  auto scale = readScale(input, rest);
  if (!scale || scale->length == 0) {
    if (rest.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    // A run of one to three whole lines from a random one on.
    std::size_t start = rest.rfind('\n', random() % rest.size());
    start = start == std::string_view::npos ? 0 : start + 1;
    std::size_t end = start;
    for (unsigned lines = 1 + random() % 3; lines > 0 && end < rest.size(); --lines) {
      end = std::min(rest.find('\n', end), rest.size() - 1) + 1;
    }
    scale = Scale{1, start, end - start};
  }
  if (scale->length == 0) return LLVMFuzzerMutate(data, size, maxSize);
  // The document's growth for each repetition, from one and two of them.
  Scale once = *scale;
  once.times = 1;
  Scale twice = once;
  twice.times = 2;
  const auto one = documentLength(expand(rest, once));
  const auto two = documentLength(expand(rest, twice));
  std::size_t times = 0;
  if (one && two && *two > *one) {
    const std::size_t grows = *two - *one;
    const std::size_t due = *one < kMaxDocumentCharacters ? (kMaxDocumentCharacters - *one) / grows + 1 : 1;
    times = due + random() % 7;
    times = times > 3 ? times - 3 : 1;
  } else {
    // Refused or not growing: an answer about the limit's size.
    times = (kMaxDocumentCharacters / 4 + random() % kMaxDocumentCharacters) / scale->length + 1;
  }
  const std::string header = std::string(kScale) + std::to_string(times) + "," + std::to_string(scale->start) + "," +
                             std::to_string(scale->length) + "\n";
  if (header.size() + rest.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memmove(data + header.size(), rest.data(), rest.size());
  std::memcpy(data, header.data(), header.size());
  return header.size() + rest.size();
}
