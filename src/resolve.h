// How the yaml reading types a scalar: YAML 1.1 as the server's own reader
// (PyYAML's safe loader) types it, refusing what Puppet cannot take.
#pragma once

#include <string_view>

#include "error.h"
#include "node.h"

// The value of a plain scalar: null, a boolean, an integer, a float, or else
// a text (timestamps included: Puppet's reader takes no dates). Errors:
// "integer out of range: %q", "infinite or NaN number: %q", "unsupported
// merge key or value indicator: %q".
[[nodiscard]] Result<Value> resolvePlain(std::string_view s);

// The value of a scalar with an explicit tag, given in full
// ("tag:yaml.org,2002:int") or as the non-specific "!", which types any
// scalar as resolvePlain types a plain one. "!!str" gives the text, and so
// does "!!timestamp" for a text of a timestamp's form; "!!int", "!!float",
// "!!bool" and "!!null" read the text as that type, blanks and line breaks
// after a number aside. Errors: "%s cannot read %q" for a text the tag does
// not fit, those of resolvePlain, and "unsupported tag %q".
[[nodiscard]] Result<Value> resolveTagged(std::string_view tag, std::string_view s);

// The tag as a user writes it: "!!int" for "tag:yaml.org,2002:int".
[[nodiscard]] std::string shortTag(std::string_view tag);

// `s` written as a YAML float that Ruby's reader takes back as the same
// double: the shortest digits that round-trip, with a dot and a signed
// exponent ("1.0e+20", "0.5", "-0.0"). `v` is finite.
[[nodiscard]] std::string formatFloat(double v);
