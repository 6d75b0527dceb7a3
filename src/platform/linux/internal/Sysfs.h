#pragma once
// Attributes of sysfs (and procfs): small text files of one value.

#include <filesystem>
#include <optional>
#include <string>

namespace orv::platform::linux_::internal {

// The file's text without its trailing line feeds and blanks; "" when it cannot be read.
// At most a page (4096 bytes) is read: no attribute is longer.
std::string sysfsAttribute(const std::filesystem::path& file);
// The attribute as a decimal integer, else nothing.
std::optional<long long> sysfsNumber(const std::filesystem::path& file);

}  // namespace orv::platform::linux_::internal
