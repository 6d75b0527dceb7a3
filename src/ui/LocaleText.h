#pragma once
// Texts formed by the rules of a language rather than by the translation tables: the
// upper case of a title and a date with its time. `language` is a two-letter code ("de",
// "ja"); an unknown one gets the root rules.

#include <chrono>
#include <string>
#include <string_view>

namespace orv::ui {

std::string upperCased(std::string_view text, std::string_view language);
// The date in the medium style and the time in the short one ("26.12.2026, 14:05"), in the
// time zone of the machine.
std::string dateAndTime(std::chrono::system_clock::time_point when, std::string_view language);

}  // namespace orv::ui
