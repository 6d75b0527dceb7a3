#pragma once
// The Noise XX handshake, "Noise_XX_25519_AESGCM_SHA256":
//
//   -> e                 message 1, written by the initiator (32 bytes with an empty payload)
//   <- e, ee, s, es      message 2, written by the responder (96 bytes)
//   -> s, se             message 3, written by the initiator (64 bytes)
//
// then split() gives the two transport ciphers. The initiator writes, reads, writes; the
// responder reads, writes, reads. After the third message remoteStatic() is the peer's
// proven static key and h() the channel binding that pairing mixes in.
//
// A failing write or read leaves every field as it was and is sticky: every later call
// returns the same error, so a half-done handshake cannot be resumed. Secrets (chaining
// key, cipher keys, private keys) are wiped when the object goes.
//
// Used on one connection's queue only.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/Bytes.h"
#include "base/Result.h"
#include "link/NoiseCipher.h"
#include "link/X25519Key.h"

namespace orv::link {

class NoiseXX {
 public:
  static constexpr std::string_view protocolName = "Noise_XX_25519_AESGCM_SHA256";

  // `ephemeral` is injected by tests only; otherwise a fresh key is made.
  NoiseXX(bool initiator, X25519Key identity, base::ByteView prologue,
          std::optional<X25519Key> ephemeral = std::nullopt);

  bool initiator() const { return initiator_; }
  // This side's next handshake message carrying `payload`.
  base::Result<base::Bytes> write(base::ByteView payload = {});
  // Reads the peer's next handshake message; returns its payload.
  base::Result<base::Bytes> read(base::ByteView message);

  bool finished() const { return step_ == 3; }
  int step() const { return step_; }
  const std::optional<PublicKey>& remoteStatic() const { return state_.rs; }
  const std::array<std::uint8_t, 32>& h() const { return state_.h; }

  struct Split {
    NoiseCipher send;
    NoiseCipher receive;
  };
  // Once, after the third message.
  base::Result<Split> split();

 private:
  // The Noise framework's symmetric state with its cipher state; copied for each message
  // so that a failure leaves the committed one untouched.
  struct State {
    SecretKey ck;
    std::array<std::uint8_t, 32> h{};
    std::optional<SecretKey> k;
    std::uint64_t n = 0;
    std::optional<PublicKey> re;
    std::optional<PublicKey> rs;

    void mixHash(base::ByteView data);
    base::Status mixKey(const X25519Key& own, const std::optional<PublicKey>& peer);
    base::Result<base::Bytes> encryptAndHash(base::ByteView plaintext);
    base::Result<base::Bytes> decryptAndHash(base::ByteView sealed);
  };

  bool writesAt(int step) const { return (step == 1) != initiator_; }
  base::Error fail(base::Error error);

  bool initiator_;
  X25519Key s_;
  X25519Key e_;
  State state_;
  int step_ = 0;
  bool split_ = false;
  std::optional<base::Error> failed_;
};

}  // namespace orv::link
