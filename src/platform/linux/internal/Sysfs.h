#pragma once
// Attributes of sysfs (and procfs): small text files of one value.

#include <filesystem>
#include <string>

#include "base/Result.h"

namespace orv::platform::linux_::internal {

// The file's text without its trailing line feeds and blanks. At most a page (4096 bytes)
// is read: no attribute is longer.
base::Result<std::string> readSysfsAttribute(const std::filesystem::path& file);
// The same, "" when the file cannot be read.
std::string sysfsAttribute(const std::filesystem::path& file);
// The attribute as a decimal integer; an error names the file that holds none.
base::Result<long long> sysfsNumber(const std::filesystem::path& file);

}  // namespace orv::platform::linux_::internal
