#pragma once
// A libavcodec decoder for the encoder tests: takes packets as the receiving side gets
// them and hands back the decoded luma, to check sizes and compare pictures.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/NalUnits.h"
#include "media/VideoFrame.h"
#include "model/VideoPacket.h"

namespace orv::test {

struct DecodedPicture {
  int width = 0;
  int height = 0;
  int bits = 8;
  std::vector<std::uint16_t> luma;  // width x height samples
};

class TestDecoder {
 public:
  explicit TestDecoder(model::VideoCodec codec) {
    const AVCodec* c =
        avcodec_find_decoder(codec == model::VideoCodec::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    ctx_.reset(avcodec_alloc_context3(c));
    // Slice threads only: frame threads would hold pictures back.
    ctx_->thread_type = FF_THREAD_SLICE;
    ok_ = avcodec_open2(ctx_.get(), c, nullptr) == 0;
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
  }
  bool ok() const { return ok_; }

  // The parameter sets with start codes, then the length-prefixed data turned into start codes.
  std::vector<DecodedPicture> decode(const model::VideoPacket& packet) {
    base::Bytes stream;
    for (const auto& set : packet.parameterSets) {
      stream.insert(stream.end(), {0, 0, 0, 1});
      stream.insert(stream.end(), set.begin(), set.end());
    }
    base::Bytes data = media::lengthPrefixedToAnnexB(packet.data);
    stream.insert(stream.end(), data.begin(), data.end());
    stream.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = stream.data();
    packet_->size = static_cast<int>(stream.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    std::vector<DecodedPicture> out;
    if (avcodec_send_packet(ctx_.get(), packet_.get()) < 0) return out;
    while (avcodec_receive_frame(ctx_.get(), frame_.get()) == 0) {
      DecodedPicture pic;
      pic.width = frame_->width;
      pic.height = frame_->height;
      bool wide = frame_->format == AV_PIX_FMT_YUV420P10LE;
      pic.bits = wide ? 10 : 8;
      pic.luma.resize(static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height));
      for (int y = 0; y < pic.height; ++y) {
        const std::uint8_t* row = frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0];
        for (int x = 0; x < pic.width; ++x) {
          pic.luma[static_cast<std::size_t>(y * pic.width + x)] =
              wide ? static_cast<std::uint16_t>(row[2 * x] | (row[2 * x + 1] << 8)) : row[x];
        }
      }
      out.push_back(std::move(pic));
      av_frame_unref(frame_.get());
    }
    return out;
  }

 private:
  struct CtxFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  };
  struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
  };
  struct PacketFree {
    void operator()(AVPacket* p) const {
      p->data = nullptr;  // borrowed
      av_packet_free(&p);
    }
  };
  std::unique_ptr<AVCodecContext, CtxFree> ctx_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  bool ok_ = false;
};

// Luma PSNR of a decoded picture against a source frame (its Y plane; p010 has the value
// in the high bits).
inline double lumaPsnr(const DecodedPicture& pic, const media::VideoFrame& src) {
  double sum = 0;
  for (int y = 0; y < src.height; ++y) {
    for (int x = 0; x < src.width; ++x) {
      const std::uint8_t* row = src.planes[0] + static_cast<std::ptrdiff_t>(y) * src.strides[0];
      int s = 0;
      switch (src.format) {
        case media::PixelFormat::nv12:
        case media::PixelFormat::i420:
          s = row[x];
          break;
        case media::PixelFormat::i010:
          s = row[2 * x] | (row[2 * x + 1] << 8);
          break;
        case media::PixelFormat::p010:
          s = (row[2 * x] | (row[2 * x + 1] << 8)) >> 6;
          break;
      }
      double d = s - pic.luma[static_cast<std::size_t>(y * pic.width + x)];
      sum += d * d;
    }
  }
  double mse = sum / (static_cast<double>(src.width) * src.height);
  double peak = media::isTenBit(src.format) ? 1023.0 : 255.0;
  return mse == 0 ? 99.0 : 10 * std::log10(peak * peak / mse);
}

}  // namespace orv::test
