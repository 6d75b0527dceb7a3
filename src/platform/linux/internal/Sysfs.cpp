/*
 * Reads one-value attribute files in three layers: the trimmed text with its error, the text with
 * errors flattened to "", and the number parsed from the trimmed text.
 */
#include "platform/linux/internal/Sysfs.h"

#include "base/Files.h"
#include "base/Numbers.h"

namespace orv::platform::linux_::internal {

base::Result<std::string> readSysfsAttribute(const std::filesystem::path& file) {
  constexpr std::size_t kPage = 4096;
  auto text = base::readFileHead(file, kPage);
  if (!text) return text.error();
  std::string value = std::move(*text);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

// A caller cannot tell an unreadable file from an empty attribute here; readSysfsAttribute keeps
// them apart.
std::string sysfsAttribute(const std::filesystem::path& file) { return readSysfsAttribute(file).valueOr(""); }

base::Result<long long> sysfsNumber(const std::filesystem::path& file) {
  auto text = readSysfsAttribute(file);
  if (!text) return text.error();
  auto number = base::parseInt(*text);
  if (!number) return base::makeError(base::Errc::invalidInput, file.string() + " holds no number");
  return *number;
}

}  // namespace orv::platform::linux_::internal
