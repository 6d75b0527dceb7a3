#pragma once
// The receiving half of a peer connection without its socket: the handshake state, the
// receiving cipher and the per-state, per-kind length limits. PeerConnection feeds it each
// 5-byte header and then the body it asked for, and acts on what comes back; the fuzz
// target feeds it arbitrary bytes the same way.
//
// Frame on the wire: kind (1 byte, FrameKind), body length (4 bytes big-endian), body.
// Handshake bodies are clear Noise messages; every other body is sealed with the 5 header
// bytes as associated data, except the one clear refusal an accepting side sends to a peer
// that speaks without encryption.
//
// Not thread-safe: used on the connection's queue only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "base/Bytes.h"
#include "base/Result.h"
#include "link/NoiseCipher.h"
#include "link/NoiseXX.h"
#include "link/PeerLink.h"
#include "model/Control.h"
#include "model/FrameKind.h"

namespace orv::link::internal {

inline constexpr std::size_t kHeaderBytes = 5;
// Receive limits on the length field (the sealed length, tag included).
inline constexpr std::uint32_t kMaxHandshakeBody = 256;
inline constexpr std::uint32_t kMaxUnauthorizedControl = 1u << 14;  // 16,384
inline constexpr std::uint32_t kMaxBody = 1u << 27;                 // 134,217,728 = 128 MiB

struct FrameHeader {
  std::uint8_t kind = 0;
  std::uint32_t length = 0;

  static FrameHeader parse(const std::array<std::uint8_t, kHeaderBytes>& bytes);
  std::array<std::uint8_t, kHeaderBytes> bytes() const;
};

// The largest body accepted for a frame kind (the raw kind byte) in a state; nothing
// when the kind is refused there.
std::optional<std::uint32_t> receiveLimit(std::uint8_t kind, bool keys, bool authorized);

// The 32 bytes the handshake leaves behind for the layers above, and the sending cipher.
struct Established {
  PublicKey remoteKey{};
  ChannelBinding binding{};
  NoiseCipher send;
};

class FrameReader {
 public:
  FrameReader(bool initiator, NoiseXX noise);

  bool initiator() const { return initiator_; }
  bool hasKeys() const { return rx_.has_value(); }

  enum class Verdict {
    readBody,  // read `length` more bytes and pass them to body()
    refuse,    // an older peer speaking in clear: send the clear refusal, read nothing more
    invalid,   // log "Ungültiges Paket empfangen …" and close
  };
  Verdict judge(const FrameHeader& header, bool authorized) const;

  // Results of a body.
  struct HandshakeStep {
    std::optional<base::Bytes> reply;        // the next handshake message to send, in clear
    std::optional<Established> established;  // set when the handshake has finished
  };
  struct HandshakeFailed {
    base::Error error;
  };
  struct Message {
    model::Control control;
  };
  struct Bye {};
  struct Undecodable {};  // a control frame whose JSON is not a message: dropped silently
  struct Media {
    model::FrameKind kind;
    base::ByteView body;  // points into the buffer handed to body()
  };
  struct Altered {};  // failed to open: log and close
  using Outcome = std::variant<HandshakeStep, HandshakeFailed, Message, Bye, Undecodable, Media, Altered>;

  // The initiator's first step, when the connection is up: message 1.
  Outcome start();
  // The body of a frame whose header judge() let through; `body` is opened in place.
  Outcome body(const FrameHeader& header, std::span<std::uint8_t> body);

 private:
  Outcome handshake(std::optional<base::ByteView> message);

  bool initiator_;
  std::optional<NoiseXX> noise_;  // until the handshake finishes
  std::optional<NoiseCipher> rx_;
};

}  // namespace orv::link::internal
