/*
 * Puts FFmpeg status codes into words and opens a VAAPI device on a DRM render node, handing the
 * caller an owning reference or the reason there is none.
 */
#include "platform/linux/internal/Ffmpeg.h"

#include <filesystem>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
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

base::Result<BufferRefPtr> openVaapiDevice() {
  std::string node;
  std::error_code ec;
  // With the error code passed in, a missing or unreadable /dev/dri gives an empty iteration
  // instead of an exception, so node stays empty and the check below answers.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) {
      node = entry.path().string();
      break;
    }
  }
  if (node.empty()) return base::makeError(base::Errc::unavailable, "no render node in /dev/dri");
  AVBufferRef* device = nullptr;
  if (int st = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0); st < 0) {
    return base::makeError(base::Errc::unavailable, ffmpegErrorText(st));
  }
  return BufferRefPtr(device);
}

}  // namespace orv::platform::linux_
