/*
 * Decides whether a format can be decoded on the GPU by narrowing down in steps. FFmpeg's decoder
 * must first list a VA-API configuration; then the render nodes are opened one after another and
 * their drivers asked for profiles. The first node that decodes the format ends the search. No
 * answer is kept here, so a later call opens the devices again.
 */
#include "platform/linux/FfmpegHardwareDecoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_vaapi.h>
}

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/internal/Ffmpeg.h"
#include "platform/linux/internal/VaapiProfiles.h"

namespace orv::platform::linux_ {
namespace {

// FFmpeg hands out a decoder's hardware configurations by index and returns null past the last
// one, which ends the loop.
bool offersVaapi(const AVCodec* decoder) {
  for (int i = 0;; ++i) {
    const AVCodecHWConfig* config = avcodec_get_hw_config(decoder, i);
    if (config == nullptr) return false;
    if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) != 0 &&
        config->device_type == AV_HWDEVICE_TYPE_VAAPI) {
      return true;
    }
  }
}

// A directory that cannot be opened gives an empty list, not an exception. A name such as
// renderD128 is kept, card0 is passed over.
std::vector<std::string> renderNodes(const std::filesystem::path& dir) {
  std::vector<std::string> nodes;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0) nodes.push_back(entry.path().string());
  }
  return nodes;
}

}  // namespace

FfmpegHardwareDecoders::FfmpegHardwareDecoders(std::filesystem::path driDir) : driDir_(std::move(driDir)) {}

base::Result<bool> FfmpegHardwareDecoders::decodes(media::VideoCodec format) {
  const AVCodec* decoder =
      avcodec_find_decoder(format == media::VideoCodec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (decoder == nullptr || !offersVaapi(decoder)) return false;
  // Looking for a render node first keeps FFmpeg from trying (and logging) on machines
  // without a GPU.
  std::optional<base::Error> lastError;
  for (const std::string& node : renderNodes(driDir_)) {
    AVBufferRef* raw = nullptr;
    if (int st = av_hwdevice_ctx_create(&raw, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0); st < 0) {
      lastError = ffmpegError("VA-API on " + node, st);
      continue;
    }
    // Takes over the reference, so the device is released at the end of each round. The display
    // used below belongs to it.
    BufferRefPtr device(raw);
    auto* hw = reinterpret_cast<AVHWDeviceContext*>(device->data);
    auto* vaapi = static_cast<AVVAAPIDeviceContext*>(hw->hwctx);
    auto offers = internal::queryProfiles(vaapi->display);
    if (!offers) {
      lastError = offers.error();
      continue;
    }
    // A device that opens but lacks the profile (many older GPUs have no HEVC) does not count.
    if (internal::decodesInHardware(format, *offers)) return true;
  }
  // With one node that failed and another that merely lacks the profile, the answer is the error:
  // the failed node might have decoded the format.
  if (lastError) return *lastError;
  return false;
}

}  // namespace orv::platform::linux_
