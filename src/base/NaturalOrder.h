#pragma once
// Comparison of texts in which runs of digits count by their numeric value, so that "1.10"
// comes after "1.9" and "build 100" after "build 99". Everything else compares byte by
// byte; when the texts agree up to the end of one, the shorter comes first.
//
// Digit runs are compared by their digits, never converted to a number: a run of any
// length (a peer may send one) neither overflows nor loses precision. Leading zeros do not
// count ("1.05" and "1.5" compare equal).

#include <compare>
#include <string_view>

namespace orv::base {

std::strong_ordering compareNumerically(std::string_view a, std::string_view b);

}  // namespace orv::base
