#include "platform/linux/internal/Sysfs.h"

#include "base/Files.h"
#include "base/Numbers.h"

namespace orv::platform::linux_::internal {

std::string sysfsAttribute(const std::filesystem::path& file) {
  constexpr std::size_t kPage = 4096;
  std::string text = base::readFileHead(file, kPage).valueOr("");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<long long> sysfsNumber(const std::filesystem::path& file) {
  return base::parseInt(sysfsAttribute(file));
}

}  // namespace orv::platform::linux_::internal
