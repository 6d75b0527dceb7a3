/*
 * Lists the backlights under a sysfs folder and converts between their raw brightness and a level
 * from 0 to 1. Each call reads the files afresh and keeps no state between calls, so changes made
 * elsewhere show up at the next read. Reading and setting both pass the device name through
 * deviceDir() first and scale by the device's own maximum; setting tries logind before the file.
 */
#include "platform/linux/SysfsBacklight.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/Files.h"
#include "base/Numbers.h"
#include "platform/linux/internal/Logind.h"
#include "platform/linux/internal/Sysfs.h"

namespace orv::platform::linux_ {
namespace {

using internal::sysfsNumber;

base::Error notANumber(const std::filesystem::path& file) {
  return base::makeError(base::Errc::invalidInput, file.string() + " holds no usable value");
}

// Compares only the start of the text, so a trailing newline would not matter. Whatever matches
// neither word, an empty text included, counts as raw.
BacklightKind kindOf(const std::filesystem::path& dir) {
  std::string text = internal::sysfsAttribute(dir / "type");
  if (text.rfind("firmware", 0) == 0) return BacklightKind::firmware;
  if (text.rfind("platform", 0) == 0) return BacklightKind::platform;
  return BacklightKind::raw;
}

base::Status writeValue(const std::filesystem::path& file, long long value) {
  auto failed = [&](const char* what) {
    return base::makeError(base::Errc::io,
                           std::string(what) + " " + file.string() + ": " + std::strerror(errno));
  };
  // O_TRUNC as a shell redirection does: sysfs ignores it, a plain file needs it.
  int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return failed("cannot open");
  std::string text = std::to_string(value);
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    // The message is built before close(), which could overwrite errno.
    auto error = failed("cannot write");
    ::close(fd);
    return error;
  }
  // An error may surface only at close, so its result counts as part of the write.
  if (::close(fd) != 0) return failed("cannot write");
  return base::Status::success();
}

}  // namespace

SysfsBacklight::SysfsBacklight(std::shared_ptr<Logind> logind, std::filesystem::path root)
    : logind_(std::move(logind)), root_(std::move(root)) {}

// Joining an absolute name to root_ would replace root_ altogether, and ".." would leave the
// folder; refusing any slash and the dot names prevents both.
base::Result<std::filesystem::path> SysfsBacklight::deviceDir(const std::string& device) const {
  // A device is one entry of the folder, never a path.
  if (device.empty() || device == "." || device == ".." || device.find('/') != std::string::npos) {
    return base::makeError(base::Errc::invalidInput, "no backlight is called \"" + device + "\"");
  }
  return root_ / device;
}

base::Result<std::vector<BacklightDevice>> SysfsBacklight::devices() {
  std::error_code ec;
  std::filesystem::directory_iterator it(root_, ec);
  if (ec) return base::makeError(base::Errc::unavailable, root_.string() + ": " + ec.message());
  std::vector<BacklightDevice> out;
  for (const auto& entry : it) {
    out.push_back(BacklightDevice{entry.path().filename().string(), kindOf(entry.path())});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

base::Result<float> SysfsBacklight::level(const std::string& device) {
  auto dir = deviceDir(device);
  if (!dir) return dir.error();
  auto max = sysfsNumber(*dir / "max_brightness");
  if (!max) return max.error();
  // Zero would be the divisor below.
  if (*max <= 0) return notANumber(*dir / "max_brightness");
  auto value = sysfsNumber(*dir / "actual_brightness");
  if (!value) value = sysfsNumber(*dir / "brightness");
  if (!value) return value.error();
  if (*value < 0) return notANumber(*dir / "brightness");
  // 300 of 1200 gives 0.25; a value above the maximum reads as 1.
  return std::min(1.0F, static_cast<float>(*value) / static_cast<float>(*max));
}

base::Status SysfsBacklight::setLevel(const std::string& device, float level) {
  auto dir = deviceDir(device);
  if (!dir) return dir.error();
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(level >= 0.0F && level <= 1.0F)) {
    return base::makeError(base::Errc::invalidInput, "a backlight level runs from 0 to 1");
  }
  auto max = sysfsNumber(*dir / "max_brightness");
  if (!max) return max.error();
  // With the level at most 1, this upper bound makes raw fit the 32 bits that logind is given.
  if (*max <= 0 || *max > 0xFFFFFFFFLL) return notANumber(*dir / "max_brightness");
  // Halves round up: level 0.5 of 255 is 127.5 and becomes 128.
  long long raw = std::llround(static_cast<double>(level) * static_cast<double>(*max));
  // logind gets the class and the device name, not a path, so root_ only affects where the maximum
  // is read and the fallback write below.
  if (logind_ && logind_->setBrightness("backlight", device, static_cast<std::uint32_t>(raw))) {
    return base::Status::success();
  }
  // logind refuses a root process and is absent on some systems; the file may still be
  // writable (its error then says why not).
  return writeValue(*dir / "brightness", raw);
}

}  // namespace orv::platform::linux_
