#pragma once
// Thin wrappers over OpenSSL's SHA-256, HMAC-SHA256 and AES-256-GCM for the Noise channel.
// Nothing here is a primitive of our own: these only adapt buffers and errors.

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <memory>

#include "base/Bytes.h"
#include "base/Result.h"
#include "link/X25519Key.h"

namespace orv::link::internal {

using Hash = std::array<std::uint8_t, 32>;

// SHA-256(a || b).
Hash sha256(base::ByteView a, base::ByteView b = {});
// HMAC-SHA256 of (m1 || m2) under key.
SecretKey hmacSha256(base::ByteView key, base::ByteView m1, base::ByteView m2 = {});

inline constexpr std::size_t kGcmTagBytes = 16;
inline constexpr std::size_t kGcmNonceBytes = 12;
using GcmNonce = std::array<std::uint8_t, kGcmNonceBytes>;

// AES-256-GCM under one key. The key schedule is made once per direction, on first use,
// so that sealing a frame costs one IV set-up and the bulk pass. Move-only: the OpenSSL
// contexts wipe their key material when freed.
class AesGcm {
 public:
  explicit AesGcm(const SecretKey& key);
  ~AesGcm();
  AesGcm(AesGcm&&) noexcept;
  AesGcm& operator=(AesGcm&&) noexcept;
  AesGcm(const AesGcm&) = delete;
  AesGcm& operator=(const AesGcm&) = delete;

  // Writes the ciphertext (plaintext.size() bytes) and the tag to `out`, which holds
  // plaintext.size() + 16 bytes; `out` may be plaintext.data() itself.
  base::Status seal(const GcmNonce& nonce, base::ByteView aad, base::ByteView plaintext, std::uint8_t* out);
  // Opens ciphertext || tag (at least 16 bytes) into `out` (sealed.size() - 16 bytes,
  // may be sealed.data()). On failure `out` holds unauthenticated bytes: drop them.
  base::Status open(const GcmNonce& nonce, base::ByteView aad, base::ByteView sealed, std::uint8_t* out);

 private:
  struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const;
  };
  using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;
  bool ready(CtxPtr& ctx, bool encrypt);

  SecretKey key_;
  CtxPtr sealCtx_;
  CtxPtr openCtx_;
};

}  // namespace orv::link::internal
