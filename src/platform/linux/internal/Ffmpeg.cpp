#include "platform/linux/internal/Ffmpeg.h"

#include <filesystem>

extern "C" {
#include <libavutil/error.h>
}

namespace orv::platform::linux_ {

std::string ffmpegErrorText(int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  return text;
}

base::Error ffmpegError(const std::string& what, int status) {
  return base::makeError(base::Errc::failed, what + ": " + ffmpegErrorText(status));
}

std::string firstRenderNode() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return entry.path().string();
  }
  return {};
}

}  // namespace orv::platform::linux_
