#pragma once
// RAII handles for the FFmpeg objects of the encode and decode paths, and FFmpeg's errors in
// our words.

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include "base/Result.h"

namespace orv::platform::linux_ {

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct BufferUnref {
  void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using AvFramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferUnref>;

// av_strerror's text for an FFmpeg status.
std::string ffmpegErrorText(int status);
// "what: FFmpeg's text" as an Error.
base::Error ffmpegError(const std::string& what, int status);

// The VAAPI device on the first DRM render node, or why there is none ("no render node in
// /dev/dri": without one libva could only print its failure; else FFmpeg's text).
base::Result<BufferRefPtr> openVaapiDevice();

}  // namespace orv::platform::linux_
