#pragma once
// Locale-free number text: what the program writes reads the same under every locale.

#include <optional>
#include <string>
#include <string_view>

namespace orv::base {

// Shortest text that reads back as the same value ("0.5", "1e-07", "3").
std::string formatNumber(double value);
std::string formatNumber(float value);
// The decimal form of diagnostic output: shortest round-trip digits with at least one digit
// after the point ("2560.0", "1512.5", "-1512.0", "0.0001"); beyond that range (below 1e-4
// or from 1e16 on) the shortest exponent form ("1e-05", "1e+16"); "nan", "inf", "-inf".
std::string formatDecimal(double value);
std::string formatDecimal(float value);
// Fixed number of decimals ("0.35" for 0.35 with 2).
std::string formatFixed(double value, int decimals);

std::optional<double> parseDouble(std::string_view text);
std::optional<long long> parseInt(std::string_view text);

}  // namespace orv::base
