#pragma once
// Locale-free number text: what the program writes reads the same under every locale.

#include <optional>
#include <string>
#include <string_view>

namespace orv::base {

// Shortest text that reads back as the same value ("0.5", "1e-07", "3").
std::string formatNumber(double value);
std::string formatNumber(float value);
// Fixed number of decimals ("0.35" for 0.35 with 2).
std::string formatFixed(double value, int decimals);

std::optional<double> parseDouble(std::string_view text);
std::optional<long long> parseInt(std::string_view text);

}  // namespace orv::base
