/*
 * Seals and opens messages with AES-GCM under one key, taking the nonce from a counter that is not
 * sent along. Both ends must therefore process the same messages in the same order. seal and open
 * allocate the output and delegate to sealInto and openInto, which check for a stored failure,
 * take the next nonce and then run the cipher.
 */
#include "link/NoiseCipher.h"

#include <openssl/crypto.h>

#include <limits>

namespace orv::link {

base::Error noiseError(NoiseFailure failure) {
  switch (failure) {
    case NoiseFailure::badMessage:
      return base::makeError(base::Errc::protocol, "badMessage");
    case NoiseFailure::wrongState:
      return base::makeError(base::Errc::failed, "wrongState");
  }
  return base::makeError(base::Errc::failed, "wrongState");
}

bool isNoiseFailure(const base::Error& error, NoiseFailure failure) { return error == noiseError(failure); }

NoiseCipher::NoiseCipher(const SecretKey& key, std::uint64_t counter) : aead_(key), n_(counter) {}

// Stores the error, which sealInto and openInto return before they take another nonce.
base::Status NoiseCipher::fail(base::Error error) {
  failed_ = error;
  return error;
}

// Refuses at the maximum instead of incrementing, since wrapping to 0 would reuse nonces under the
// same key.
base::Result<internal::GcmNonce> NoiseCipher::nonce() {
  // 2^64 - 1 is reserved by the Noise framework: the largest value used is 2^64 - 2.
  if (n_ == std::numeric_limits<std::uint64_t>::max())
    return fail(noiseError(NoiseFailure::wrongState)).error();
  internal::GcmNonce out{};
  // Counter 258 gives four zero bytes, then 00 00 00 00 00 00 01 02.
  base::writeBE64(out.data() + 4, n_);
  ++n_;
  return out;
}

base::Status NoiseCipher::sealInto(base::ByteView plaintext, base::ByteView aad, std::uint8_t* out) {
  if (failed_) return *failed_;
  auto iv = nonce();
  if (!iv) return iv.error();
  auto sealed = aead_.seal(*iv, aad, plaintext, out);
  if (!sealed) return fail(sealed.error());
  return base::Status::success();
}

base::Result<base::Bytes> NoiseCipher::seal(base::ByteView plaintext, base::ByteView aad) {
  base::Bytes out(plaintext.size() + overhead);
  auto sealed = sealInto(plaintext, aad, out.data());
  if (!sealed) return sealed.error();
  return out;
}

base::Result<std::size_t> NoiseCipher::openInto(base::ByteView sealed, base::ByteView aad,
                                                std::uint8_t* out) {
  if (failed_) return *failed_;
  // Tested before nonce(), so a short text neither uses up a counter value nor sets failed_.
  if (sealed.size() < overhead) return noiseError(NoiseFailure::badMessage);
  auto iv = nonce();  // the counter advances now, before authentication
  if (!iv) return iv.error();
  auto opened = aead_.open(*iv, aad, sealed, out);
  if (!opened) return fail(opened.error()).error();
  return sealed.size() - overhead;
}

base::Result<base::Bytes> NoiseCipher::open(base::ByteView sealed, base::ByteView aad) {
  if (failed_) return *failed_;
  // Repeated from openInto because the subtraction below would wrap around for a text shorter than
  // the tag.
  if (sealed.size() < overhead) return noiseError(NoiseFailure::badMessage);
  base::Bytes out(sealed.size() - overhead);
  auto opened = openInto(sealed, aad, out.data());
  if (!opened) {
    // Wipes output that failed authentication before its buffer is freed.
    OPENSSL_cleanse(out.data(), out.size());
    return opened.error();
  }
  return out;
}

}  // namespace orv::link
