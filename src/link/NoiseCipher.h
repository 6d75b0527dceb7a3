#pragma once
// One direction of a Noise transport (and the handshake's cipher state): AES-256-GCM
// under a fixed key with a counter nonce, 4 zero bytes followed by the counter as 8 bytes
// big-endian. The associated data is a parameter: the program's frames pass their 5-byte
// header, the published test vectors pass nothing.
//
// Failures: a sealed text shorter than the tag is `badMessage` and touches nothing. Any
// other failure (a tag that does not verify, a used-up counter) is sticky: the cipher
// returns that error from then on, because its counter no longer agrees with the peer's.
//
// Not thread-safe: the owner serializes its use (the peer connection's send lock or its
// queue).

#include <cstdint>
#include <optional>
#include <span>

#include "base/Bytes.h"
#include "base/Result.h"
#include "link/X25519Key.h"
#include "link/internal/Crypto.h"

namespace orv::link {

// The channel's own error cases; their text form is the case name.
enum class NoiseFailure { badMessage, wrongState };
base::Error noiseError(NoiseFailure failure);
bool isNoiseFailure(const base::Error& error, NoiseFailure failure);

class NoiseCipher {
 public:
  // Bytes that sealing adds: the GCM tag.
  static constexpr std::size_t overhead = internal::kGcmTagBytes;

  // `counter` other than 0 is for tests that start near the end of the nonce space.
  explicit NoiseCipher(const SecretKey& key, std::uint64_t counter = 0);
  NoiseCipher(NoiseCipher&&) noexcept = default;
  NoiseCipher& operator=(NoiseCipher&&) noexcept = default;

  base::Result<base::Bytes> seal(base::ByteView plaintext, base::ByteView aad);
  // Seals into `out`, which holds plaintext.size() + overhead bytes (it may start at
  // plaintext.data(): sealing in place).
  base::Status sealInto(base::ByteView plaintext, base::ByteView aad, std::uint8_t* out);

  base::Result<base::Bytes> open(base::ByteView sealed, base::ByteView aad);
  // Opens into `out` (sealed.size() - overhead bytes); returns the plaintext length. On
  // failure `out` holds unauthenticated bytes that must be dropped.
  base::Result<std::size_t> openInto(base::ByteView sealed, base::ByteView aad, std::uint8_t* out);
  // Opens in place: on success the plaintext is the first (size - overhead) bytes of `sealed`.
  base::Result<std::size_t> openInPlace(std::span<std::uint8_t> sealed, base::ByteView aad) {
    return openInto(sealed, aad, sealed.data());
  }

  // The next counter value (the number of attempts that got past the length check).
  std::uint64_t counter() const { return n_; }

 private:
  base::Result<internal::GcmNonce> nonce();
  base::Status fail(base::Error error);

  internal::AesGcm aead_;
  std::uint64_t n_ = 0;
  std::optional<base::Error> failed_;
};

}  // namespace orv::link
