/*
 * Adapts OpenSSL's hashing, keyed hashing and authenticated encryption to the byte views and
 * result types used here. The two hash functions give their result directly and abort the process
 * if OpenSSL fails, while sealing and opening report failure to the caller. An AesGcm object keeps
 * one context per direction, set up with the key on first use and given a new nonce for each
 * message. Because the calls change that shared context, two of them in the same direction must
 * not overlap.
 */
#include "link/internal/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdlib>

namespace orv::link::internal {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// EVP_*Update take int lengths: large buffers go in slices.
constexpr std::size_t kSlice = std::size_t{1} << 30;

// Runs the bytes through the cipher in slices of at most 1 GiB, so 2.5 GiB takes three calls. A
// null `out` feeds associated data, which is authenticated but produces no output. An empty input
// makes no call and succeeds.
bool update(EVP_CIPHER_CTX* ctx, bool encrypt, std::uint8_t* out, const std::uint8_t* in, std::size_t size) {
  while (size > 0) {
    std::size_t n = size < kSlice ? size : kSlice;
    int got = 0;
    int ok = encrypt ? EVP_EncryptUpdate(ctx, out, &got, in, static_cast<int>(n))
                     : EVP_DecryptUpdate(ctx, out, &got, in, static_cast<int>(n));
    if (ok != 1 || got != static_cast<int>(n)) return false;  // GCM is a stream mode: no buffering
    // Associated data has no output position to advance; `out` must stay null for the following
    // slices.
    if (out != nullptr) out += n;
    in += n;
    size -= n;
  }
  return true;
}

base::Error sealFailed() { return base::makeError(base::Errc::crypto, "AES-GCM seal failed"); }

}  // namespace

Hash sha256(base::ByteView a, base::ByteView b) {
  Hash out{};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned len = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx.get(), a.data(), a.size()) == 1 &&
            EVP_DigestUpdate(ctx.get(), b.data(), b.size()) == 1 &&
            EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1;
  if (!ok || len != out.size()) std::abort();  // only allocation can fail here
  return out;
}

SecretKey hmacSha256(base::ByteView key, base::ByteView m1, base::ByteView m2) {
  SecretKey out;
  // One contiguous message keeps to the one-shot HMAC(); m2 is at most one byte in use.
  base::Bytes message(m1.begin(), m1.end());
  message.insert(message.end(), m2.begin(), m2.end());
  unsigned len = 0;
  unsigned char* ok = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(),
                           message.size(), out.data(), &len);
  // The joined copy may hold key material, and base::Bytes is not relied on to wipe it.
  OPENSSL_cleanse(message.data(), message.size());
  if (ok == nullptr || len != SecretKey::size) std::abort();  // only allocation can fail here
  return out;
}

void AesGcm::CtxFree::operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }

// Only stores the key; ready() builds a context when a direction is first used, so an object that
// only seals never sets up the other one.
AesGcm::AesGcm(const SecretKey& key) : key_(key) {}
AesGcm::~AesGcm() = default;
AesGcm::AesGcm(AesGcm&&) noexcept = default;
AesGcm& AesGcm::operator=(AesGcm&&) noexcept = default;

// Sets cipher and key but no nonce, which seal() and open() supply per message. The context is
// stored only after the set-up succeeded, so a failed attempt leaves `ctx` null and the next call
// tries again.
bool AesGcm::ready(CtxPtr& ctx, bool encrypt) {
  if (ctx) return true;
  CtxPtr made(EVP_CIPHER_CTX_new());
  if (!made) return false;
  int ok = encrypt ? EVP_EncryptInit_ex(made.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nullptr)
                   : EVP_DecryptInit_ex(made.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nullptr);
  if (ok != 1) return false;
  ctx = std::move(made);
  return true;
}

base::Status AesGcm::seal(const GcmNonce& nonce, base::ByteView aad, base::ByteView plaintext,
                          std::uint8_t* out) {
  if (!ready(sealCtx_, true)) return sealFailed();
  EVP_CIPHER_CTX* ctx = sealCtx_.get();
  int last = 0;
  // Null cipher and key keep those set by ready() and change only the nonce, whose 12 bytes are
  // OpenSSL's default length for GCM. The order is fixed: nonce, associated data, text, final
  // step, and only then can the tag be read. The final step adds no bytes in GCM, so the tag goes
  // directly behind the ciphertext.
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
      !update(ctx, true, nullptr, aad.data(), aad.size()) ||
      !update(ctx, true, out, plaintext.data(), plaintext.size()) ||
      EVP_EncryptFinal_ex(ctx, out + plaintext.size(), &last) != 1 || last != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes),
                          out + plaintext.size()) != 1) {
    return sealFailed();
  }
  return base::Status::success();
}

base::Status AesGcm::open(const GcmNonce& nonce, base::ByteView aad, base::ByteView sealed,
                          std::uint8_t* out) {
  // Keeps the subtraction below from wrapping around: 10 bytes minus a 16-byte tag would become a
  // huge size. Exactly 16 bytes is valid and means an empty text.
  if (sealed.size() < kGcmTagBytes) return base::makeError(base::Errc::crypto, "sealed text too short");
  if (!ready(openCtx_, false)) return base::makeError(base::Errc::crypto, "AES-GCM open failed");
  EVP_CIPHER_CTX* ctx = openCtx_.get();
  std::size_t textBytes = sealed.size() - kGcmTagBytes;
  // The tag is copied out first: with in-place opening `out` overwrites the input.
  std::array<std::uint8_t, kGcmTagBytes> tag{};
  std::copy_n(sealed.data() + textBytes, kGcmTagBytes, tag.begin());
  int last = 0;
  // The tag has to be set before the final step, which compares it with the computed one. By then
  // the decrypted text is already in `out`, so only this last result tells whether it may be used.
  bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
            update(ctx, false, nullptr, aad.data(), aad.size()) &&
            update(ctx, false, out, sealed.data(), textBytes) &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagBytes), tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, out + textBytes, &last) == 1;
  if (!ok) return base::makeError(base::Errc::crypto, "authenticationFailure");
  return base::Status::success();
}

}  // namespace orv::link::internal
