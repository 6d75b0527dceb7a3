/*
 * Decides which frames a connection accepts and turns their bodies into handshake steps, messages
 * or media. For each frame judge() checks the header first, and body() follows only on readBody.
 * Until the receiving cipher exists, bodies go to the Noise handshake; once the handshake ends,
 * its keys are taken over and later bodies are decrypted in place. The presence of that cipher is
 * the state that both calls go by.
 */
#include "link/internal/FrameReader.h"

#include "model/WireJson.h"

namespace orv::link::internal {

using model::FrameKind;

FrameHeader FrameHeader::parse(const std::array<std::uint8_t, kHeaderBytes>& bytes) {
  return FrameHeader{bytes[0], base::readBE32(bytes.data() + 1)};
}

// Rebuilds exactly the five bytes that parse() read, since they are the associated data of the
// sealed body. A length of 300 gives the kind followed by 0, 0, 1, 44.
std::array<std::uint8_t, kHeaderBytes> FrameHeader::bytes() const {
  std::array<std::uint8_t, kHeaderBytes> out{kind};
  base::writeBE32(out.data() + 1, length);
  return out;
}

// Handshake frames are accepted only before the keys exist and all other kinds only after. Media
// also needs authorization, while control frames are merely held to a smaller limit without it.
std::optional<std::uint32_t> receiveLimit(std::uint8_t kind, bool keys, bool authorized) {
  auto known = model::frameKindFromRaw(kind);
  if (!known) return std::nullopt;
  switch (*known) {
    case FrameKind::handshake:
      if (!keys) return kMaxHandshakeBody;
      return std::nullopt;
    case FrameKind::control:
      if (!keys) return std::nullopt;
      return authorized ? kMaxBody : kMaxUnauthorizedControl;
    case FrameKind::video:
    case FrameKind::audio:
      if (!keys || !authorized) return std::nullopt;
      return kMaxBody;
  }
  return std::nullopt;
}

FrameReader::FrameReader(bool initiator, NoiseXX noise) : initiator_(initiator), noise_(std::move(noise)) {}

FrameReader::Verdict FrameReader::judge(const FrameHeader& header, bool authorized) const {
  auto limit = receiveLimit(header.kind, hasKeys(), authorized);
  if (limit && header.length <= *limit) return Verdict::readBody;
  // Only an accepting side still in its handshake answers a clear control frame with a refusal,
  // whatever its length; the initiator treats the same frame as invalid.
  if (!hasKeys() && header.kind == model::rawValue(FrameKind::control) && noise_ && !initiator_) {
    return Verdict::refuse;
  }
  return Verdict::invalid;
}

FrameReader::Outcome FrameReader::start() { return handshake(std::nullopt); }

// Reads the message if there is one, writes the next if the handshake is still open, then splits
// the keys if it is finished. One call can do all three: the initiator reads message 2, and
// writing message 3 finishes it, so reply and established are both set.
FrameReader::Outcome FrameReader::handshake(std::optional<base::ByteView> message) {
  if (!noise_) return HandshakeFailed{noiseError(NoiseFailure::wrongState)};
  if (message) {
    auto payload = noise_->read(*message);  // the payload of our handshake is always empty
    if (!payload) return HandshakeFailed{payload.error()};
  }
  HandshakeStep step;
  if (!noise_->finished()) {
    auto next = noise_->write();
    if (!next) return HandshakeFailed{next.error()};
    step.reply = std::move(*next);
  }
  if (noise_->finished()) {
    auto split = noise_->split();
    if (!split) return HandshakeFailed{split.error()};
    // The peer's key and the handshake hash must be taken before noise_ is reset. After the reset
    // another handshake step fails with wrongState.
    step.established = Established{*noise_->remoteStatic(), noise_->h(), std::move(split->send)};
    rx_ = std::move(split->receive);
    noise_.reset();
  }
  return step;
}

FrameReader::Outcome FrameReader::body(const FrameHeader& header, std::span<std::uint8_t> body) {
  if (!rx_) return handshake(base::ByteView(body.data(), body.size()));
  auto opened = rx_->openInPlace(body, header.bytes());
  if (!opened) return Altered{};
  // A view into the caller's buffer: Media hands it on without a copy, so it must be used before
  // that buffer is reused.
  base::ByteView plain(body.data(), *opened);
  // judge() lets only known kinds through.
  switch (static_cast<FrameKind>(header.kind)) {
    case FrameKind::control: {
      auto control = model::decodeControl(plain);
      if (!control) return Undecodable{};
      if (std::holds_alternative<model::control::Bye>(*control)) return Bye{};
      return Message{std::move(*control)};
    }
    case FrameKind::video:
      return Media{FrameKind::video, plain};
    case FrameKind::audio:
      return Media{FrameKind::audio, plain};
    case FrameKind::handshake:
      break;  // refused by the limits once keys exist
  }
  return Undecodable{};
}

}  // namespace orv::link::internal
