// Small text rules shared by the reader, the writer and the driver, and the
// one memory hint that the large buffers of the first two share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `s` without white space at either end: the ASCII bytes 0x09-0x0D and 0x20,
// and the UTF-8 encodings of U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. Invalid UTF-8 and U+FEFF are kept.
[[nodiscard]] std::string_view trim(std::string_view s);

// `s` as a double-quoted literal for messages: `"` and `\` escaped, \a \b \f
// \n \r \t \v, other controls and invalid UTF-8 bytes as \xhh, other
// unprintable characters as \uhhhh or \Uhhhhhhhh; printable ones unchanged.
[[nodiscard]] std::string quoteText(std::string_view s);

// Asks the kernel to map the pages of a buffer about to be filled in one go
// rather than fault them in one by one; only for large buffers, and a hint:
// nothing changes if it is refused.
void prefault(void* data, std::size_t bytes);
