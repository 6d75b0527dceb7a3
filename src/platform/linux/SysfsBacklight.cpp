#include "platform/linux/SysfsBacklight.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "base/Files.h"
#include "base/Numbers.h"
#include "platform/linux/internal/Logind.h"
#include "platform/linux/internal/Sysfs.h"

namespace orv::platform::linux_ {
namespace {

using internal::sysfsNumber;

BacklightKind kindOf(const std::filesystem::path& dir) {
  std::string text = internal::sysfsAttribute(dir / "type");
  if (text.rfind("firmware", 0) == 0) return BacklightKind::firmware;
  if (text.rfind("platform", 0) == 0) return BacklightKind::platform;
  return BacklightKind::raw;
}

bool writeValue(const std::filesystem::path& file, long long value) {
  // O_TRUNC as a shell redirection does: sysfs ignores it, a plain file needs it.
  int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text = std::to_string(value);
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  return ok;
}

}  // namespace

SysfsBacklight::SysfsBacklight(std::shared_ptr<Logind> logind, std::filesystem::path root)
    : logind_(std::move(logind)), root_(std::move(root)) {}

std::optional<std::filesystem::path> SysfsBacklight::deviceDir(const std::string& device) const {
  // A device is one entry of the folder, never a path.
  if (device.empty() || device == "." || device == ".." || device.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return root_ / device;
}

std::optional<std::vector<BacklightDevice>> SysfsBacklight::devices() {
  std::error_code ec;
  std::filesystem::directory_iterator it(root_, ec);
  if (ec) return std::nullopt;
  std::vector<BacklightDevice> out;
  for (const auto& entry : it) {
    out.push_back(BacklightDevice{entry.path().filename().string(), kindOf(entry.path())});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

std::optional<float> SysfsBacklight::level(const std::string& device) {
  auto dir = deviceDir(device);
  if (!dir) return std::nullopt;
  auto max = sysfsNumber(*dir / "max_brightness");
  if (!max || *max <= 0) return std::nullopt;
  auto value = sysfsNumber(*dir / "actual_brightness");
  if (!value) value = sysfsNumber(*dir / "brightness");
  if (!value || *value < 0) return std::nullopt;
  return std::min(1.0F, static_cast<float>(*value) / static_cast<float>(*max));
}

bool SysfsBacklight::setLevel(const std::string& device, float level) {
  auto dir = deviceDir(device);
  if (!dir || !(level >= 0.0F && level <= 1.0F)) return false;
  auto max = sysfsNumber(*dir / "max_brightness");
  if (!max || *max <= 0 || *max > 0xFFFFFFFFLL) return false;
  long long raw = std::llround(static_cast<double>(level) * static_cast<double>(*max));
  if (logind_ && logind_->setBrightness("backlight", device, static_cast<std::uint32_t>(raw))) return true;
  return writeValue(*dir / "brightness", raw);
}

}  // namespace orv::platform::linux_
