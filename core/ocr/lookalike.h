// Symbols the recognition model mixes up with a look-alike of another class
// (0 and O, 1 and l, θ and 0), decided by the symbol's neighbours: a digit
// among letters is a letter, a letter among digits a digit.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The text with such symbols settled; UTF-8 in and out.
std::string settle_look_alikes(std::string_view text);

}  // namespace ostrel
